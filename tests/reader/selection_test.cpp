// Text selection: the pop-up's geometry, long presses on Pride and Prejudice
// (ranges either way, handles, "Next page", "Highlight", "Note", "Cancel",
// the full table), the export through the Book menu, and a PDF word.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "book/book.h"
#include "book/fixed.h"
#include "book/search.h"
#include "book/highlight_rect.h"
#include "book/notes.h"
#include "book/position.h"
#include "platform/atomic_file.h"
#include "reader/gestures.h"
#include "reader/page_draw.h"
#include "reader/reader_session.h"
#include "reader/selection.h"
#include "support/read_file.h"
#include "ui/keyboard.h"

namespace {

constexpr int kW = 1072, kH = 1448;

TEST(SelectionPopup, BoxPlaceButtonsAndRectangleNote) {
  EXPECT_EQ(selection_box_y(725, kH), 120) << "below the middle: the box at the top";
  EXPECT_EQ(selection_box_y(724, kH), kH - 330);
  EXPECT_EQ(selection_box_y(100, kH), kH - 330);
  // Columns of (1072 - 120) / 5 = 190 from x 60, by floor division.
  struct Case {
    int x, want;
  } cases[] = {{59, kSelectNone}, {-5, kSelectNone}, {60, kSelectHighlight}, {249, kSelectHighlight},
               {250, kSelectNote},  {440, kSelectDictionary}, {630, kSelectSearch}, {1009, kSelectCancel},
               {1010, kSelectNone}};
  for (const Case& c : cases) EXPECT_EQ(selection_button_at(c.x, kW), c.want) << c.x;
  char note[kRectNoteSize];
  EXPECT_STREQ(selection_rect_note(note, sizeof note, -5, 20, 300, 400, "keeper"), "@r-5,20,300,400|keeper");
  std::string long_word(310, 'x');
  EXPECT_STREQ(selection_rect_note(note, sizeof note, 1, 2, 3, 4, long_word.c_str()), "")
      << "a note past 319 bytes is stored empty";
}

class Selection : public ReaderSession {
 protected:
  static constexpr uint64_t kPage = 99;
  void SetUp() override {
    ReaderSession::SetUp();
    std::string device = "/mnt/us/documents/pride-and-prejudice.epub";
    std::filesystem::copy_file(reader_fixture_book("pride-and-prejudice.epub"), data.host(device));
    reader_open_book(device.data(), device.size());
    ASSERT_EQ(reader_state().book_open, 1);
    reader_state().current_page = kPage;
    book_ = device;
  }
  // The middle of a word on the current page.
  void word_point(uint64_t word, int* x, int* y) {
    WordRect r = reader_word_rect(page(), word);
    ASSERT_TRUE(r.found) << word;
    *x = static_cast<int>(r.x + r.w / 2);
    *y = static_cast<int>(r.y - layout().params.font_size / 3);
  }
  // A long press on word a, dragged to word b.
  void press(uint64_t a, uint64_t b) {
    int ax, ay, bx, by;
    word_point(a, &ax, &ay);
    word_point(b, &bx, &by);
    touch(ax, ay, bx, by, 700);
  }
  // The pop-up's place for a selection whose last word is hi on this page.
  int box_y(uint64_t hi) { return selection_box_y(static_cast<int>(reader_word_rect(page(), hi).y), kH); }
  void button(int box, int which) { tap(60 + which * 190 + 95, box + 200); }
  std::string notes_file() {
    char file[512];
    EXPECT_TRUE(book_state_file(file, sizeof file, book_.c_str(), ".notes"));
    return data.read(file);
  }
  uint64_t first() { return reader_page_first_word(kPage); }
  std::string book_;
};

TEST_F(Selection, ARangeEitherWayIsHighlighted) {
  uint64_t a = first() + 3, b = first() + 9;
  int box = box_y(b);
  press(a, b);
  button(box, kSelectHighlight);
  press(b + 12, b + 5);  // backwards
  button(box_y(b + 12), kSelectHighlight);
  EXPECT_EQ(pass(), kEventTap);
  EXPECT_EQ(pass(), kEventTap);
  ASSERT_EQ(highlight_count(), 2u);
  EXPECT_EQ(highlight_array()[0].start, a);
  EXPECT_EQ(highlight_array()[0].end, b + 1);
  EXPECT_EQ(highlight_array()[1].start, b + 5);
  EXPECT_EQ(highlight_array()[1].end, b + 13);
  EXPECT_EQ(page(), kPage);
  EXPECT_NE(notes_file().find("HL " + std::to_string(a) + " " + std::to_string(b + 1)), std::string::npos)
      << notes_file();
}

TEST_F(Selection, TheStartHandleDraggedPastTheEndSwaps) {
  uint64_t a = first() + 3, b = first() + 6, c = first() + 14;
  int ax, ay, cx, cy;
  press(a, b);
  word_point(a, &ax, &ay);
  word_point(c, &cx, &cy);
  WordRect ra = reader_word_rect(page(), a);
  // The start handle's disc sits under the word's left edge.
  touch(static_cast<int>(ra.x), static_cast<int>(ra.y) + 18, cx, cy, 300);
  button(box_y(c), kSelectHighlight);
  EXPECT_EQ(pass(), kEventTap);
  ASSERT_EQ(highlight_count(), 1u);
  EXPECT_EQ(highlight_array()[0].start, b);
  EXPECT_EQ(highlight_array()[0].end, c + 1);
}

TEST_F(Selection, NextPageThenHighlightSpansBothPagesAndReturns) {
  uint64_t a = first() + 40;
  int box = box_y(a + 1);
  press(a, a + 1);
  tap(kW - 150, box + 60);  // "Next page"
  uint64_t last_of_next = reader_page_first_word(kPage + 2) - 1;
  // On the next page the end's handle is there; the box goes by its line.
  reader_state().current_page = kPage + 1;
  int box2 = selection_box_y(static_cast<int>(reader_word_rect(kPage + 1, last_of_next).y), kH);
  reader_state().current_page = kPage;
  button(box2, kSelectHighlight);
  EXPECT_EQ(pass(), kEventTap);
  EXPECT_EQ(page(), kPage) << "back on the page where the selection began";
  ASSERT_EQ(highlight_count(), 1u);
  EXPECT_EQ(highlight_array()[0].start, a);
  EXPECT_EQ(highlight_array()[0].end, last_of_next + 1);
  std::string notes = notes_file();
  EXPECT_NE(notes.find("HL " + std::to_string(a) + " " + std::to_string(last_of_next + 1) + " "), std::string::npos)
      << notes;
}

TEST_F(Selection, NoteIsStoredCancelAndOutsideStoreNothing) {
  uint64_t a = first() + 20;
  int box = box_y(a + 2);
  press(a, a + 2);
  button(box, kSelectCancel);
  press(a, a + 2);
  tap(kW / 2, box < 700 ? 1000 : 300);  // outside the box
  press(a, a + 2);
  button(box, kSelectNote);
  key("h");
  key("i");
  key("Done");
  EXPECT_EQ(pass(), kEventTap);
  EXPECT_EQ(highlight_count(), 0u) << "Cancel stores nothing";
  EXPECT_EQ(pass(), kEventTap);
  EXPECT_EQ(highlight_count(), 0u) << "a tap outside stores nothing";
  EXPECT_EQ(pass(), kEventTap);
  ASSERT_EQ(highlight_count(), 1u);
  EXPECT_STREQ(highlight_array()[0].note, "hi");
  EXPECT_NE(notes_file().find(" hi\n"), std::string::npos) << notes_file();
  EXPECT_EQ(page(), kPage);
}

TEST_F(Selection, SearchFromTheSelectionJumpsToAHitAndTheJumpStands) {
  // A word of the page, searched from its selection: the first hit opens and
  // the page where the selection began is the back page.
  uint64_t a = first() + 5;
  press(a, a);
  button(box_y(a), kSelectSearch);
  key("Done");            // the selected word as the query
  tap(300, 226 + 70);     // the first hit
  EXPECT_EQ(pass(), kEventTap);
  std::string word = book_words()[a].text;
  uint64_t hits[64];
  ASSERT_GT(book_search_words(word.c_str(), hits, 64), 0u);
  ASSERT_NE(reader_page_of_offset(hits[0]), kPage) << "the hit lies elsewhere";
  EXPECT_EQ(page(), reader_page_of_offset(hits[0]));
  ASSERT_TRUE(reader_state().back_page.present);
  EXPECT_EQ(reader_state().back_page.index, kPage);
  EXPECT_EQ(highlight_count(), 0u);
}

TEST_F(Selection, AFullTableShowsTheLimitAndStaysUnchanged) {
  for (uint64_t i = 0; i < kHighlightsMax; i++) ASSERT_EQ(highlight_add(i, i + 1, ""), 1);
  ASSERT_TRUE(notes_save(book_.c_str()));
  std::string before = notes_file();
  uint64_t a = first() + 30;
  int box = box_y(a + 1);
  press(a, a + 1);
  button(box, kSelectHighlight);
  EXPECT_EQ(pass(), kEventTap);  // the notice waits 2.5 s of fake time, then ends
  EXPECT_EQ(highlight_count(), kHighlightsMax);
  EXPECT_EQ(notes_file(), before);
  EXPECT_EQ(platform_test_remaining(), 0);
}

TEST_F(Selection, ExportThroughTheBookMenuByteForByte) {
  uint64_t a = first() + 3, b = first() + 9;
  press(a, b);
  button(box_y(b), kSelectHighlight);
  ASSERT_EQ(bookmark_add(first(), "Bookmark", kBookmarkWord), 1);
  tap(kW / 2, 40);               // the top bar
  tap(5 * (kW / 6) + 60, 150);   // "More"
  tap(300, 226 + 4 * 140 + 70);  // "Export notes (My Clippings format)"
  tap(kW / 2, 800);              // ends the toast's wait
  EXPECT_EQ(pass(), kEventTap);
  EXPECT_EQ(pass(), kEventTap);
  std::string got = data.read("/mnt/us/documents/Clippings/pride-and-prejudice.txt");
  EXPECT_EQ(got, read_file(std::string(FOLIVEX_TEST_DIR) + "/fixtures/clippings/pride-and-prejudice.txt"));

  // A failed write: the message, and the old export stays.
  ASSERT_EQ(highlight_add(a + 20, a + 22, ""), 1);
  atomic_file_fail_next(kAtomicFailSync);
  tap(kW / 2, 40);
  tap(5 * (kW / 6) + 60, 150);
  tap(300, 226 + 4 * 140 + 70);
  EXPECT_EQ(pass(), kEventTap);  // the toast's wait runs out
  EXPECT_EQ(data.read("/mnt/us/documents/Clippings/pride-and-prejudice.txt"), got);
}

TEST_F(ReaderSession, PdfLongPressHighlightsTheWordsBox) {
  std::string pdf = std::string(FOLIVEX_TEST_DIR) + "/fixtures/pdf/text.pdf";
  reader_open_book(pdf.data(), pdf.size());
  ASSERT_EQ(reader_state().book_open, 1);
  reader_draw_page();  // the view maps points onto the page
  // Find "keeper" on the first page.
  int x = -1, y = -1, l = 0, t = 0, r = 0, b = 0;
  char word[kSelectionPdfWordSize];
  const FixedView& v = fixed_view();
  for (int yy = v.box_y; yy < v.box_y + v.box_h && x < 0; yy += 3)
    for (int xx = v.box_x; xx < v.box_x + v.box_w; xx += 3)
      if (pdf_word_at_point(0, xx, yy, &l, &t, &r, &b, word, sizeof word) && std::strcmp(word, "keeper") == 0) {
        x = xx;
        y = yy;
        break;
      }
  ASSERT_GE(x, 0) << "no \"keeper\" on the first page";
  touch(x, y, x, y, 700);
  int box = selection_box_y(y, kH);
  tap(60 + 95, box + 200);  // "Highlight"
  if (x < kW / 4) {  // in the page-turn zone: turned on the press, undone by the hold
    EXPECT_EQ(pass(), kEventEdgePress);
    EXPECT_EQ(pass(), kEventEdgeRelease);
  } else {
    EXPECT_EQ(pass(), kEventTap);
  }
  ASSERT_EQ(highlight_count(), 1u);
  const Highlight& h = highlight_array()[0];
  EXPECT_EQ(h.start, 0u);
  EXPECT_EQ(h.end, 1u);
  HighlightRect rect;
  highlight_rect_parse(&rect, h.note, std::strlen(h.note));
  ASSERT_TRUE(rect.valid) << h.note;
  EXPECT_NE(std::strstr(h.note, "|keeper"), nullptr) << h.note;
  int x0, y0, x1, y1;
  fixed_page_to_screen(rect.x0, rect.y0, &x0, &y0);
  fixed_page_to_screen(rect.x1, rect.y1, &x1, &y1);
  EXPECT_NEAR(x0, l, 1);
  EXPECT_NEAR(y0, t, 1);
  EXPECT_NEAR(x1, r, 1);
  EXPECT_NEAR(y1, b, 1);
  reader_draw_page();
  const Framebuffer& fb = fb_state();
  int shaded = 0;
  for (int yy = t; yy < b; yy++)
    for (int xx = l; xx < r; xx++) shaded += fb.pixels[yy * fb.width + xx] < 255 && fb.pixels[yy * fb.width + xx] > 150;
  EXPECT_GT(shaded, (r - l) * (b - t) / 3) << "the word's box is drawn shaded";
}

TEST_F(ReaderSession, AComicPageHasNoWordsToSelect) {
  std::string cbz = std::string(FOLIVEX_TEST_DIR) + "/fixtures/cbz/comic.cbz";
  reader_open_book(cbz.data(), cbz.size());
  ASSERT_EQ(reader_state().book_open, 1);
  touch(kW / 2, kH / 2, kW / 2, kH / 2, 700);
  EXPECT_EQ(pass(), kEventTap);
  EXPECT_EQ(highlight_count(), 0u);
  EXPECT_EQ(platform_test_remaining(), 0) << "no pop-up waited for a tap";
}

}  // namespace
