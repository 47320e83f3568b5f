// The reader's panels: the "Aa" panel's steps, bounds and value texts, the
// navigation panel's hits and rows, the go-to-page keypad, the Book menu,
// and scripted sessions through the top bar on Pride and Prejudice.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "book/book.h"
#include "book/contents.h"
#include "book/notes.h"
#include "book/position.h"
#include "display/text.h"
#include "library/records.h"
#include "platform/atomic_file.h"
#include "reader/book_menu.h"
#include "reader/goto_page.h"
#include "reader/navigation.h"
#include "reader/reader_session.h"
#include "reader/saved_layout.h"
#include "reader/text_options.h"
#include "reader/top_bar.h"
#include "support/presented_frames.h"
#include "support/screen_png.h"
#include "ui/appearance.h"
#include "ui/keyboard.h"

namespace {

constexpr int kW = 1072, kH = 1448;

TEST(TextOptions, GeometryAndTapColumns) {
  EXPECT_EQ(text_options_row_height(1448), 112);
  EXPECT_EQ(text_options_top(1448), 880);
  EXPECT_EQ(text_options_row_height(1072), 100);
  EXPECT_EQ(text_options_top(1072), 564);
  struct Case {
    int x, want;
  } cases[] = {{10, 0}, {kW - 306, 0}, {kW - 305, -1}, {kW - 174, -1}, {kW - 173, 1}, {kW - 1, 1}};
  for (const Case& c : cases) EXPECT_EQ(text_options_step_at(c.x, kW), c.want) << c.x;
}

TEST(TextOptions, StepsKeepToTheirBounds) {
  struct Case {
    int value, dir, step, low, high, want;
  } cases[] = {
      {110, 1, 6, 32, 110, 110}, {104, 1, 6, 32, 110, 110}, {32, -1, 6, 32, 110, 32},
      {56, 1, 6, 32, 110, 62},   {28, -1, 6, 32, 110, 28},  {28, 1, 6, 32, 110, 34},   // 28 from the reading options
      {180, 1, 8, 92, 180, 180}, {92, -1, 8, 92, 180, 92},  {24, -1, 24, 24, 144, 24},
      {144, 1, 24, 24, 144, 144}, {64, 1, 24, 24, 144, 88},
  };
  for (const Case& c : cases)
    EXPECT_EQ(text_options_stepped(c.value, c.dir, c.step, c.low, c.high), c.want) << c.value << " " << c.dir;
  struct Number {
    int size, want;
  } numbers[] = {{32, 1}, {56, 5}, {110, 14}, {28, 0}, {37, 1}, {38, 2}};
  for (const Number& n : numbers) EXPECT_EQ(text_size_step_number(n.size), n.want) << n.size;
}

TEST(TextOptions, ValueTexts) {
  TempDataFolder data;
  settings_defaults(&settings());
  ui_state_reset();
  char out[64];
  EXPECT_STREQ(text_options_value_text(out, sizeof out, kRowTextSize), "5");
  EXPECT_STREQ(text_options_value_text(out, sizeof out, kRowFont), "Source Serif");
  EXPECT_STREQ(text_options_value_text(out, sizeof out, kRowLineSpacing), "108%");
  EXPECT_STREQ(text_options_value_text(out, sizeof out, kRowMargins), "Normal");
  EXPECT_STREQ(text_options_value_text(out, sizeof out, kRowTheme), "Light");
  struct Margin {
    int margin;
    const char* want;
  } margins[] = {{24, "Narrow"}, {40, "Narrow"}, {41, "Normal"}, {72, "Normal"}, {95, "Normal"}, {96, "Wide"}};
  for (const Margin& m : margins) {
    settings().margin = m.margin;
    EXPECT_STREQ(text_options_value_text(out, sizeof out, kRowMargins), m.want) << m.margin;
  }
  settings().line = 180;
  EXPECT_STREQ(text_options_value_text(out, sizeof out, kRowLineSpacing), "180%");
  data.write("/mnt/us/fv/state/font.txt", "/usr/share/fonts/truetype/liberation2/LiberationSerif\n");
  EXPECT_STREQ(text_options_value_text(out, sizeof out, kRowFont), "LiberationSerif");
  ui_state().night = true;
  EXPECT_STREQ(text_options_value_text(out, sizeof out, kRowTheme), "Dark");
  settings_defaults(&settings());
  ui_state_reset();
}

TEST(GotoPage, KeysTargetsAndLandscapeRows) {
  EXPECT_EQ(goto_row_height(1448), 216);
  EXPECT_EQ(goto_row_height(1072), 148) << "four rows fit below y 480 in landscape";
  struct Key {
    int x, y, height, want;
  } keys[] = {
      {10, 479, 1448, kGotoKeyNone}, {10, 480, 1448, 1},       {kW / 2, 500, 1448, 2}, {kW - 1, 695, 1448, 3},
      {10, 696, 1448, 4},            {10, 1400, 1448, kGotoKeyDel}, {kW / 2, 1447, 1448, 0},
      {kW - 1, 1447, 1448, kGotoKeyGo}, {1440, 1071, 1072, kGotoKeyGo}, {10, 480 + 148, 1072, 4},
  };
  for (const Key& k : keys) {
    int width = k.height == 1072 ? 1448 : kW;
    EXPECT_EQ(goto_key_at(k.x, k.y, width, k.height), k.want) << k.x << "," << k.y;
  }
  EXPECT_EQ(goto_target_page("9999", 4, 120), 119u);
  EXPECT_EQ(goto_target_page("0", 1, 120), 0u);
  EXPECT_EQ(goto_target_page("1", 1, 120), 0u);
  EXPECT_EQ(goto_target_page("120", 3, 120), 119u);
  EXPECT_EQ(goto_target_page("57", 2, 120), 56u);
}

TEST(Navigation, HitsInPortraitAndLandscape) {
  ASSERT_TRUE(display_init(true));
  EXPECT_EQ(navigation_rows_per_page(1448), 9);
  EXPECT_EQ(navigation_rows_per_page(1072), 6);
  float xs[3];
  navigation_tab_positions(kTabContents, xs);
  EXPECT_EQ(xs[0], 130.0f);
  int notes_x = static_cast<int>(xs[1]) + 10, bookmarks_x = static_cast<int>(xs[2]) + 10;
  struct Case {
    int x, y, width, height;
    size_t list_page, count;
    NavigationHitKind kind;
    uint64_t index;
  } cases[] = {
      {50, 150, kW, kH, 0, 30, kNavHitLeave, 0},
      {kW - 100, 150, kW, kH, 0, 30, kNavHitPage, 0},
      {200, 225, kW, kH, 0, 30, kNavHitTab, kTabContents},
      {notes_x, 150, kW, kH, 0, 30, kNavHitTab, kTabNotes},
      {bookmarks_x, 150, kW, kH, 0, 30, kNavHitTab, kTabBookmarks},
      {100, 226, kW, kH, 0, 30, kNavHitRow, 0},
      {100, 226 + 116, kW, kH, 1, 30, kNavHitRow, 10},
      {100, 226 + 9 * 116 - 1, kW, kH, 0, 30, kNavHitRow, 8},
      {100, 226 + 9 * 116, kW, kH, 0, 30, kNavHitNone, 0},   // below the last row of the page
      {100, 226 + 2 * 116, kW, kH, 3, 30, kNavHitRow, 29},
      {100, 226 + 3 * 116, kW, kH, 3, 30, kNavHitNone, 0},   // past the list
      {100, kH - 100, kW, kH, 1, 30, kNavHitPrevPage, 0},
      {kW - 100, kH - 100, kW, kH, 1, 30, kNavHitNextPage, 0},
      // Landscape: six rows, the pager from y 962.
      {100, 226 + 5 * 116, 1448, 1072, 0, 30, kNavHitRow, 5},
      {100, 226 + 6 * 116, 1448, 1072, 0, 30, kNavHitNone, 0},
      {1400, 963, 1448, 1072, 0, 30, kNavHitNextPage, 0},
      {1448 - 260, 100, 1448, 1072, 0, 30, kNavHitTab, kTabBookmarks},
      {1448 - 259, 100, 1448, 1072, 0, 30, kNavHitPage, 0},
  };
  for (const Case& c : cases) {
    NavigationHit hit = navigation_hit(c.x, c.y, c.width, c.height, kTabContents, c.list_page, c.count);
    EXPECT_EQ(hit.kind, c.kind) << c.x << "," << c.y << " on " << c.width << "x" << c.height;
    if (hit.kind == c.kind && (c.kind == kNavHitRow || c.kind == kNavHitTab)) {
      EXPECT_EQ(hit.index, c.index) << c.x << "," << c.y;
    }
  }
}

// A session through the top bar on Pride and Prejudice, halfway in.
class PanelSession : public ReaderSession {
 protected:
  void SetUp() override {
    ReaderSession::SetUp();
    open("pride-and-prejudice.epub");
    reader_state().current_page = 99;
  }
  void bar() { tap(kW / 2, 40); }
  void bar_command(int column) { tap(column * (kW / 6) + 60, 150); }
  // A tap on key (0..9, Del, Go) of the keypad.
  void keypad(int k) {
    int cell = k == 0 ? 10 : k == kGotoKeyDel ? 9 : k == kGotoKeyGo ? 11 : k - 1;
    tap((cell % 3) * (kW / 3) + 100, 480 + (cell / 3) * 216 + 100);
  }
  std::string notes_file() {
    char file[512];
    EXPECT_TRUE(book_state_file(file, sizeof file, path().c_str(), ".notes"));
    return data.read(file);
  }
  // The text the recogniser reads on the framebuffer's band.
  std::string screen_text(int top, int bottom) {
    std::string png = data.root() + "/fb.png";
    EXPECT_TRUE(fb_save_png(png.c_str()));
    return ocr_rect(load_grey_png(png), 0, top, kW, bottom, data.root() + "/ocr.png");
  }
};

TEST_F(PanelSession, GoToOpensOnTheCurrentChapterAndARowJumps) {
  OptionalIndex current = navigation_current_contents_row();
  ASSERT_TRUE(current.present);
  EXPECT_LE(navigation_row_page(kTabContents, current.index), 99u);
  ASSERT_LT(current.index + 1, contents_count());
  uint64_t next_chapter = navigation_row_page(kTabContents, current.index + 1);
  EXPECT_GT(next_chapter, 99u);
  int rows = navigation_rows_per_page(kH);
  int k = static_cast<int>((current.index + 1) % rows);
  bar();
  bar_command(2);                            // "Go To"
  tap(300, kNavListTop + 116 * k + 50);      // the next chapter's row, on the list page that opened
  EXPECT_EQ(pass(), kEventTap);
  EXPECT_EQ(page(), next_chapter);
  bar();
  bar_command(1);                            // "Back"
  tap(kW / 2, 800);                          // close the bar
  EXPECT_EQ(pass(), kEventTap);
  ASSERT_TRUE(reader_state().back_page.present);
  EXPECT_EQ(page(), 99u);
  EXPECT_EQ(reader_state().back_page.index, next_chapter);
}

TEST_F(PanelSession, TextSizeKeepsTheWordAndIsSavedWithItsPagination) {
  uint64_t word = reader_page_first_word(99);
  int top = text_options_top(kH);
  bar();
  bar_command(3);                    // "Aa"
  tap(kW - 100, top + 50);           // "+"
  tap(kW - 100, top + 50);           // "+"
  tap(kW / 2, top - 100);            // above the panel: close it
  tap(kW / 2, 800);                  // close the bar
  EXPECT_EQ(pass(), kEventTap);
  EXPECT_EQ(settings().font, 68);
  EXPECT_EQ(layout().params.font_size, 68u);
  EXPECT_LE(reader_page_first_word(page()), word);
  EXPECT_LT(word, page() + 1 < layout().page_count ? reader_page_first_word(page() + 1) : book_word_count());
  EXPECT_NE(data.read("/mnt/us/fv/state/settings.txt").find("font=68\n"), std::string::npos);
  // The next pass writes the new pagination; opening again lays nothing out.
  tap(kW / 2, 800);
  pass();
  uint64_t fresh = reader_fresh_paginations();
  reader_state().book_open = 0;
  reader_open_book(path().data(), path().size());
  ASSERT_EQ(reader_state().book_open, 1);
  EXPECT_EQ(reader_fresh_paginations(), fresh);
  EXPECT_EQ(layout().params.font_size, 68u);
}

TEST_F(PanelSession, FontMenuWritesAndRemovesTheChoice) {
  data.write("/tmp/fv-fonts.txt",
             "/usr/share/fonts/truetype/liberation2/LiberationSerif\n/usr/share/fonts/truetype/dejavu/DejaVuSerif\n");
  float built_in = text_width("Hamburgefonstiv", kStyleRegular, 40);
  int top = text_options_top(kH), row_h = text_options_row_height(kH);
  bar();
  bar_command(3);
  tap(kW / 2, top + row_h + 50);     // "Font"
  tap(300, 226 + 140 + 70);          // LiberationSerif
  tap(kW / 2, top - 100);
  tap(kW / 2, 800);
  EXPECT_EQ(pass(), kEventTap);
  EXPECT_EQ(data.read("/mnt/us/fv/state/font.txt"), "/usr/share/fonts/truetype/liberation2/LiberationSerif");
  char value[64];
  EXPECT_STREQ(text_options_value_text(value, sizeof value, kRowFont), "LiberationSerif");
  EXPECT_NE(text_width("Hamburgefonstiv", kStyleRegular, 40), built_in) << "the book is set in the chosen family";
  bar();
  bar_command(3);
  tap(kW / 2, top + row_h + 50);
  tap(300, 226 + 70);                // "Source Serif (built in)"
  tap(kW / 2, top - 100);
  tap(kW / 2, 800);
  EXPECT_EQ(pass(), kEventTap);
  EXPECT_FALSE(data.exists("/mnt/us/fv/state/font.txt"));
  EXPECT_STREQ(text_options_value_text(value, sizeof value, kRowFont), "Source Serif");
  EXPECT_EQ(text_width("Hamburgefonstiv", kStyleRegular, 40), built_in);
  // DejaVuSerif has no "-Regular" file: its regular slot keeps the built-in face.
  bar();
  bar_command(3);
  tap(kW / 2, top + row_h + 50);
  tap(300, 226 + 2 * 140 + 70);      // DejaVuSerif
  tap(kW / 2, top - 100);
  tap(kW / 2, 800);
  EXPECT_EQ(pass(), kEventTap);
  EXPECT_EQ(text_width("Hamburgefonstiv", kStyleRegular, 40), built_in);
  EXPECT_GT(layout().page_count, 100u);
  text_fonts_load(nullptr);
}

TEST_F(PanelSession, ThemeFlipsNightAndLabelTapsChangeNothing) {
  int top = text_options_top(kH), row_h = text_options_row_height(kH);
  bar();
  bar_command(3);
  tap(100, top + 50);                // the "Text size" label: nothing
  tap(kW - 306, top + 2 * row_h + 50);  // just left of "-" on "Line spacing": nothing
  tap(kW / 2, top + 4 * row_h + 50);    // "Theme"
  tap(kW / 2, top - 100);
  tap(kW / 2, 800);
  EXPECT_EQ(pass(), kEventTap);
  EXPECT_EQ(settings().font, 56);
  EXPECT_EQ(settings().line, 108);
  EXPECT_TRUE(ui_state().night);
  EXPECT_EQ(ui_state().appearance, kAppearanceDark);
  std::string ui = data.read("/mnt/us/fv/state/ui.txt");
  EXPECT_NE(ui.find("night=1"), std::string::npos) << ui;
  EXPECT_NE(ui.find("appearance=2"), std::string::npos) << ui;
}

TEST_F(PanelSession, BookMenuMarksAsReadAndGoesToPage) {
  bar();
  bar_command(5);                    // "More"
  tap(300, 226 + 3 * 140 + 70);      // "Mark as read"
  EXPECT_EQ(pass(), kEventTap);
  std::string name = "pride-and-prejudice.epub";
  const LibraryIndexRecord* r = library_find(name.data(), name.size());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->progress, 100);
  EXPECT_EQ(r->finished, 1);
  EXPECT_NE(data.read("/mnt/us/fv/state/library.tsv").find(name + "\t100\t1"), std::string::npos)
      << data.read("/mnt/us/fv/state/library.tsv");

  uint64_t before = page();
  bar();
  bar_command(5);
  tap(300, 226 + 2 * 140 + 70);      // "Go to page"
  for (int k : {9, 9, 9, 9, static_cast<int>(kGotoKeyGo)}) keypad(k);
  EXPECT_EQ(pass(), kEventTap);
  EXPECT_EQ(page(), reader_page_count() - 1);
  ASSERT_TRUE(reader_state().back_page.present);
  EXPECT_EQ(reader_state().back_page.index, before);

  bar();
  bar_command(5);
  tap(300, 226 + 2 * 140 + 70);
  keypad(kGotoKeyGo);                   // nothing typed: no jump, no back page change
  EXPECT_EQ(pass(), kEventTap);
  EXPECT_EQ(page(), reader_page_count() - 1);
  EXPECT_EQ(reader_state().back_page.index, before);
}

// The Book menu's export says what happened, and only that: nothing to
// write, written, or failed with the earlier export left as it was.
TEST_F(PanelSession, ExportSaysWhatHappened) {
  const std::string written = "Exported to the Clippings folder in Documents";
  const std::string failed = "Could not write the export. Nothing was changed.";
  const std::string nothing = "Nothing to export: this book has no highlights, notes or bookmarks.";
  const std::string file = "/mnt/us/documents/Clippings/pride-and-prejudice.txt";
  struct Case {
    uint64_t highlight;   // words 0..highlight get a highlight first (0: none)
    AtomicFailStep fail;  // the export file's write fails at this step
    const std::string* says;
  } cases[] = {
      {0, kAtomicFailNone, &nothing},
      {2, kAtomicFailNone, &written},
      {5, kAtomicFailWrite, &failed},
      {0, kAtomicFailRename, &failed},
  };
  std::string before;
  for (const Case& c : cases) {
    if (c.highlight) ASSERT_EQ(highlight_add(0, c.highlight, ""), 1);
    PresentedFrames frames;
    bar();
    bar_command(5);                  // "More"
    tap(300, 226 + 4 * 140 + 70);    // "Export notes (My Clippings format)"
    atomic_file_fail_next(c.fail);
    EXPECT_EQ(pass(), kEventTap);
    for (const std::string* text : {&written, &failed, &nothing}) {
      EXPECT_EQ(frames_with_toast(frames.frames(), *text).empty(), text != c.says) << *text;
    }
    std::string now = data.exists(file) ? data.read(file) : "";
    if (c.says == &written) {
      EXPECT_NE(now, before);
      EXPECT_NE(now.find("Highlight"), std::string::npos) << now;
    } else {
      EXPECT_EQ(now, before) << *c.says;
    }
    before = now;
  }
}

TEST(GotoPage, PhysicalKeysAreKeypadKeys) {
  auto typed = [](const char* text) {
    WaitResult r{};
    r.code = kEventChar;
    r.x = input_char_pack(text, static_cast<int>(std::strlen(text)));
    return goto_key_typed(r);
  };
  auto pressed = [](uint32_t key) {
    WaitResult r{};
    r.code = kEventKey;
    r.x = key;
    return goto_key_typed(r);
  };
  EXPECT_EQ(typed("0"), 0);
  EXPECT_EQ(typed("7"), 7);
  EXPECT_EQ(typed("9"), 9);
  EXPECT_EQ(typed("a"), kGotoKeyNone);
  EXPECT_EQ(typed("/"), kGotoKeyNone);
  EXPECT_EQ(typed("\xC3\xA4"), kGotoKeyNone);
  EXPECT_EQ(pressed(kKeyBackspace), kGotoKeyDel);
  EXPECT_EQ(pressed(kKeyEnter), kGotoKeyGo);
  EXPECT_EQ(pressed(kKeyNextPage), kGotoKeyNone);
  WaitResult tap{};
  tap.code = kEventTap;
  tap.x = '5';
  EXPECT_EQ(goto_key_typed(tap), kGotoKeyNone);
}

// The number can be typed on the physical keyboard; Enter is "Go".
TEST_F(PanelSession, GoToPageTakesTypedDigits) {
  ASSERT_GT(reader_page_count(), 130u);
  bar();
  bar_command(5);                    // "More"
  tap(300, 226 + 2 * 140 + 70);      // "Go to page"
  type_text("120");
  key_press(kKeyBackspace);
  type_text("x5");                   // "x" is not a digit: nothing
  key_press(kKeyEnter);
  EXPECT_EQ(pass(), kEventTap);
  EXPECT_EQ(page(), 124u);
  ASSERT_TRUE(reader_state().back_page.present);
  EXPECT_EQ(reader_state().back_page.index, 99u);
  EXPECT_FALSE(platform_text_entry()) << "typing ends with the dialog";
}

// Escape with the top bar up closes the bar and leaves the book open; with
// the bar closed it closes the book.
TEST_F(PanelSession, EscapeClosesTheTopBarThenTheBook) {
  bar();
  back_request();
  EXPECT_EQ(pass(), kEventTap);
  EXPECT_EQ(reader_state().book_open, 1);
  EXPECT_EQ(app_state().screen, kScreenReader);
  EXPECT_EQ(page(), 99u);
  back_request();
  pass();
  EXPECT_EQ(app_state().screen, kScreenHome);
}

// Escape from the text options panel steps back one screen at a time: the
// panel to the top bar, the bar to the page, the page to the library.
TEST_F(PanelSession, EscapeFromTextOptionsStepsBackOneScreenAtATime) {
  int top = text_options_top(kH);
  // The bar's bottom rule and the panel's top line, as a frame shows them.
  auto bar_shown = [](const PresentedFrame& f) { return f.ink(0, kTopBarBottomRuleY, kW, 2) == 2 * kW; };
  auto panel_shown = [top](const PresentedFrame& f) { return f.ink(0, top, kW, 3) == 3 * kW; };
  PresentedFrames frames;
  bar();
  bar_command(3);
  back_request();
  back_request();
  EXPECT_EQ(pass(), kEventTap);
  ASSERT_GE(frames.frames().size(), 3u);
  const auto& seen = frames.frames();
  EXPECT_TRUE(panel_shown(seen[seen.size() - 2]));
  EXPECT_FALSE(panel_shown(seen.back())) << "the panel is gone after one Escape";
  EXPECT_TRUE(bar_shown(seen.back())) << "and the bar it came from shows";
  EXPECT_EQ(reader_state().book_open, 1);
  EXPECT_EQ(app_state().screen, kScreenReader);
  frames.clear();
  back_request();
  pass();
  ASSERT_FALSE(frames.frames().empty());
  EXPECT_FALSE(bar_shown(frames.frames().front())) << "the second Escape left the bar for the page";
  EXPECT_EQ(app_state().screen, kScreenHome);
}

// "About this book" names the file where this computer keeps it; the
// device's name of it ("/mnt/us/...") exists on no desktop.
TEST_F(PanelSession, AboutThisBookShowsTheFileWhereTheComputerKeepsIt) {
  std::string opened = reader_state().book_path;
  struct Case {
    std::string book_path, want;
  } cases[] = {
      {"/mnt/us/documents/pride-and-prejudice.epub", data.root() + "/documents/pride-and-prejudice.epub"},
      {"/tmp/fv-upload/a.epub", data.root() + "/tmp/fv-upload/a.epub"},
      {"/./tmp/elsewhere/b.epub", "/tmp/elsewhere/b.epub"},  // a host path kept from the mapping
      {"/home/reader/c.epub", "/home/reader/c.epub"},
  };
  for (const Case& c : cases) {
    std::snprintf(reader_state().book_path, sizeof reader_state().book_path, "%s", c.book_path.c_str());
    BookInfo info;
    book_info_lines(&info);
    EXPECT_EQ(std::string(info.file), c.want) << c.book_path;
    EXPECT_EQ(std::string(info.title), "Title: Pride and Prejudice");
  }
  std::snprintf(reader_state().book_path, sizeof reader_state().book_path, "%s", opened.c_str());
}

TEST_F(PanelSession, MarkAsReadWithAFullTableLeavesTheTableAsItWas) {
  std::string tsv;
  for (int i = 0; i < 3000; i++) tsv += "book" + std::to_string(i) + ".epub\t5\t0\n";
  data.write("/mnt/us/fv/state/library.tsv", tsv);
  library_read();
  ASSERT_EQ(library_record_count(), 3000u);
  book_mark_as_read();  // marks the scratch record: no record is missing, none is added
  EXPECT_EQ(library_record_count(), 3000u);
  std::string name = "pride-and-prejudice.epub";
  EXPECT_EQ(library_find(name.data(), name.size()), nullptr);
  EXPECT_EQ(data.read("/mnt/us/fv/state/library.tsv"), tsv);
  data.write("/mnt/us/fv/state/library.tsv", "");
  library_read();
}

TEST_F(PanelSession, EditAndDeleteUpdateTheNotesFile) {
  uint64_t w = reader_page_first_word(99);
  ASSERT_EQ(highlight_add(w, w + 3, ""), 1);
  ASSERT_EQ(highlight_add(w + 10, w + 12, "mark"), 1);
  ASSERT_EQ(bookmark_add(w, "Bookmark", kBookmarkWord), 1);
  ASSERT_TRUE(notes_save(path().c_str()));
  char row[kNavRowTextSize];
  EXPECT_EQ(std::string(navigation_note_text(row, sizeof row, 1)).rfind("Highlight  \"", 0), 0u) << row;
  EXPECT_STREQ(navigation_bookmark_text(row, sizeof row, 0), "Bookmark  \xC2\xB7  page 100");

  bar();
  bar_command(5);
  tap(300, 226 + 70);                // "Notes & highlights"
  touch(300, kNavListTop + 50, 300, kNavListTop + 50, 700);  // long press on the first
  tap(300, 226 + 70);                // "Edit note"
  key("a");
  key("Done");
  touch(300, kNavListTop + 116 + 50, 300, kNavListTop + 116 + 50, 700);  // the second highlight
  tap(300, 226 + 140 + 70);          // "Delete"
  tap(50, 150);                      // leave
  EXPECT_EQ(pass(), kEventTap);
  ASSERT_EQ(highlight_count(), 1u);
  std::string notes = notes_file();
  EXPECT_EQ(notes.find(" mark\n"), std::string::npos) << notes;
  EXPECT_NE(std::string(highlight_array()[0].note), "") << "the typed note";
  EXPECT_NE(notes.find(highlight_array()[0].note), std::string::npos) << notes;

  bar();
  bar_command(2);                    // "Go To"
  float xs[3];
  navigation_tab_positions(kTabContents, xs);
  tap(static_cast<int>(xs[2]) + 20, 150);  // "Bookmarks"
  touch(300, kNavListTop + 50, 300, kNavListTop + 50, 700);
  tap(300, 226 + 140 + 70);          // "Delete"
  tap(50, 150);                      // leave
  EXPECT_EQ(pass(), kEventTap);
  EXPECT_EQ(bookmark_count(), 0u);
  EXPECT_EQ(notes_file().find("BT"), std::string::npos);
  EXPECT_NE(screen_text(226, 400).find("No bookmarks yet."), std::string::npos) << "the same tab, now empty";
}

TEST_F(PanelSession, EditNoteLeavesAPdfRectangleNoteAlone) {
  std::string pdf = std::string(FOLIVEX_TEST_DIR) + "/fixtures/pdf/text.pdf";
  reader_open_book(pdf.data(), pdf.size());
  ASSERT_EQ(reader_state().book_open, 1);
  ASSERT_EQ(highlight_add(0, 1, "@r10,20,30,40|keeper"), 1);
  ASSERT_EQ(highlight_add(0, 1, "a page note"), 1);
  char row[kNavRowTextSize];
  EXPECT_STREQ(navigation_note_text(row, sizeof row, 0), "Highlight  \"keeper\"");
  EXPECT_STREQ(navigation_note_text(row, sizeof row, 1), "Note: a page note  \xE2\x80\x94  \"page note\"");
  touch(300, kNavListTop + 50, 300, kNavListTop + 50, 700);  // long press on the rectangle highlight
  tap(300, 226 + 70);                // "Edit note": no keyboard
  tap(50, 150);                      // leave
  reader_navigation_panel(kTabNotes);
  EXPECT_STREQ(highlight_array()[0].note, "@r10,20,30,40|keeper");
  EXPECT_EQ(platform_test_remaining(), 0);
}

}  // namespace

namespace {

// The leftmost dark pixel of the band around a baseline; -1 when none.
int first_ink_x(int baseline) {
  const Framebuffer& fb = fb_state();
  int best = -1;
  for (int y = baseline - 35; y < baseline + 8; y++)
    for (int x = 0; x < fb.width / 2; x++)
      if (fb.pixels[y * fb.width + x] < 128) {
        if (best < 0 || x < best) best = x;
        break;
      }
  return best;
}

TEST_F(ReaderSession, DeepContentsIndentAtMostFourLevels) {
  std::string deep = std::string(FOLIVEX_TEST_DIR) + "/fixtures/contents/deep-contents.epub";
  reader_open_book(deep.data(), deep.size());
  ASSERT_EQ(reader_state().book_open, 1);
  ASSERT_EQ(contents_count(), 190u);
  // Rows 0..5 of the first document: levels 0 to 5.
  for (uint32_t i = 0; i < 6; i++) ASSERT_EQ(contents_rows()[i].extra, i);
  navigation_draw(kTabContents, 0, {0, 0});
  int x[6];
  for (int k = 0; k < 6; k++) x[k] = first_ink_x(kNavFirstBaseline + kNavRowPitch * k);
  for (int k = 0; k < 4; k++) EXPECT_NEAR(x[k], 48 + 36 * k, 6) << "level " << k;
  EXPECT_NEAR(x[4], 48 + 144, 6);
  EXPECT_NEAR(x[5], 48 + 144, 6) << "level 5 is indented as level 4";
}

// The page keys turn the panel's list pages as the pager's arrows do; other
// keys do nothing, and no key picks a row.
TEST_F(ReaderSession, PageKeysTurnTheNavigationListsPages) {
  std::string deep = std::string(FOLIVEX_TEST_DIR) + "/fixtures/contents/deep-contents.epub";
  reader_open_book(deep.data(), deep.size());
  ASSERT_EQ(reader_state().book_open, 1);
  const size_t rows = static_cast<size_t>(navigation_rows_per_page(kH));
  ASSERT_GT(contents_count(), 4 * rows);
  uint64_t start = page();
  OptionalIndex current = navigation_current_contents_row();
  const size_t first = current.present ? current.index / rows : 0;  // the list page it opens on
  key_press(kKeyNextPage);      // Right, Down, Page Down or Space
  key_press(kKeyNextPage);
  key_press(kKeyPreviousPage);  // Left, Up or Page Up
  key_press(kKeyEnter);         // nothing
  tap(300, kNavListTop + 50);   // the first row of the list page shown
  reader_navigation_panel(kTabContents);
  EXPECT_EQ(platform_test_remaining(), 0);
  EXPECT_EQ(page(), navigation_row_page(kTabContents, (first + 1) * rows)) << "the first row of the next list page";
  EXPECT_TRUE(reader_state().back_page.present);
  EXPECT_EQ(reader_state().back_page.index, start);
}

TEST_F(ReaderSession, DeletingTheLastRowOfTheLastListPageShowsTheNewLastPage) {
  open("the-law.epub");
  for (int i = 0; i < 10; i++) ASSERT_EQ(bookmark_add(static_cast<uint64_t>(i), "Bookmark", kBookmarkWord), 1);
  float xs[3];
  navigation_tab_positions(kTabContents, xs);
  tap(kW - 100, kH - 50);                                     // the second list page: one row
  touch(300, kNavListTop + 50, 300, kNavListTop + 50, 700);   // long press on it
  tap(300, 226 + 140 + 70);                                   // "Delete"
  tap(300, kNavListTop + 8 * 116 + 50);                       // the last row of the first list page
  reader_navigation_panel(kTabBookmarks);
  EXPECT_EQ(bookmark_count(), 9u);
  ASSERT_TRUE(reader_state().back_page.present) << "the row on the first list page jumped";
  EXPECT_EQ(page(), reader_page_of_offset(8));
}

}  // namespace
