// The home screen: page geometry and tap mapping, paging and swipes, the
// screenshots of the list and the grid, a scripted session from the home
// screen into a book and back, and the deferred covers of the main loop.
#include "library/collections.h"
#include "library/home.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/main_loop.h"
#include "display/framebuffer.h"
#include "display/input.h"
#include "library/cover.h"
#include "library/library_fixture.h"
#include "library/new_books.h"
#include "library/view.h"
#include "platform/device.h"
#include "platform/linux/docs_watch.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "reader/open.h"
#include "reader/progress.h"
#include "support/keyboard_keys.h"
#include "support/presented_frames.h"
#include "support/screen_png.h"
#include "support/temp_dir.h"
#include "ui/app_state.h"
#include "ui/keyboard.h"
#include "ui/text_fit.h"

namespace {

namespace fs = std::filesystem;

TEST(HomeGeometry, RowsColumnsAndCellsByScreen) {
  struct Case {
    int w, h;
    bool grid;
    HomeGeometry expected;
  } cases[] = {
      {1072, 1448, false, {1, 4, 4, 976, 232}},
      {1072, 1448, true, {3, 1, 3, 304, 501}},
      {1448, 1072, true, {3, 1, 3, 429, 668}},
      {1072, 727, false, {1, 1, 1, 976, 232}},  // shorter than 728: one row
      {1072, 2400, true, {3, 3, 9, 304, 501}},
  };
  for (const Case& c : cases) {
    HomeGeometry g = library_home_geometry(c.w, c.h, c.grid);
    EXPECT_EQ(g.columns, c.expected.columns) << c.w << "x" << c.h;
    EXPECT_EQ(g.rows, c.expected.rows) << c.w << "x" << c.h;
    EXPECT_EQ(g.per_page, c.expected.per_page) << c.w << "x" << c.h;
    EXPECT_EQ(g.cell_w, c.expected.cell_w) << c.w << "x" << c.h;
    EXPECT_EQ(g.cell_h, c.expected.cell_h) << c.w << "x" << c.h;
  }
}

TEST(HomeGeometry, TapsPickSlotsWithFloorDivision) {
  HomeGeometry list = library_home_geometry(1072, 1448, false);
  HomeGeometry grid = library_home_geometry(1072, 2400, true);
  struct Case {
    const HomeGeometry* g;
    int x, y, slot;
  } cases[] = {
      {&list, 500, 300, 0},   {&list, 500, 531, 0},  {&list, 500, 532, 1},  {&list, 10, 1227, 3},
      {&list, 500, 1228, -1},  // past the last row
      {&list, 500, 299, -1},   // above the first row: not row 0
      {&grid, 48, 300, 0},    {&grid, 47, 300, -1},  {&grid, 383, 300, 0},  {&grid, 384, 300, 1},
      {&grid, 720, 801, 5},   {&grid, 1055, 300, 2}, {&grid, 1056, 300, -1}, {&grid, 100, 1803, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(library_home_slot_at(*c.g, c.x, c.y), c.slot) << (c.g == &list ? "list " : "grid ") << c.x << "," << c.y;
}

class HomeScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    fb_set_rotation(0);
    ASSERT_TRUE(display_init(true));
    app_state() = AppState{kScreenHome, true, 4, false, false, 0};
    reader_state().book_open = 0;
    library_home_set_page(0);
    cover_memory_reset();
    platform_test_begin();
  }
  void TearDown() override {
    platform_test_end();
    reader_state().book_open = 0;
    app_state().screen = kScreenHome;
    library_home_set_page(0);
  }
  static WaitResult gesture(int x, int y, int end_x, uint32_t ms) {
    return WaitResult{static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(end_x),
                      static_cast<uint32_t>(y), ms, kEventTap};
  }
};

TEST_F(HomeScreen, PagerAndSwipesMoveWithinThePages) {
  LibraryFixture lib;
  library_rescan();  // seven entries: two list pages
  ui_state().grid = false;
  ASSERT_EQ(library_page_count(), 2u);
  struct Step {
    WaitResult g;
    uint64_t page_after;
  } steps[] = {
      {gesture(800, 600, 600, 100), 0},   // 200 px: a tap at its start point, no paging
      {gesture(800, 600, 599, 100), 1},   // 201 px to the left: forward
      {gesture(800, 600, 100, 100), 1},   // no page after the last
      {gesture(100, 600, 400, 500), 1},   // slow: a long press, not a swipe
      {gesture(300, 600, 501, 449), 0},   // 201 px to the right: back
      {gesture(900, 1300, 900, 40), 1},   // pager, right half
      {gesture(900, 1300, 900, 40), 1},
      {gesture(100, 1300, 100, 40), 0},   // pager, left half
      {gesture(100, 1340, 100, 40), 0},   // the bottom band does nothing
  };
  int step = 0;
  for (const Step& s : steps) {
    reader_state().book_open = 0;
    if (s.g.duration_ms >= kHomeLongPressMs) {
      // The long press opens the book sheet: a tap on its header leaves it.
      platform_test_script(0, kInputTouchDown, 100, 150);
      platform_test_script(0, kInputTouchUp, 100, 150);
    }
    app_state().screen = kScreenHome;
    library_screen_tap(s.g);
    // Taps here land on the fixture's fake files, which do not open.
    EXPECT_EQ(library_home_page(), s.page_after) << "step " << step;
    ++step;
  }
  // Fewer entries while on the last page: the next draw goes back.
  library_home_set_page(5);
  library_home_draw();
  EXPECT_EQ(library_home_page(), 1u);
}

// The page keys page the library in the main loop, and never open a book.
TEST_F(HomeScreen, PageKeysPageTheListAndOpenNothing) {
  LibraryFixture lib;
  library_rescan();
  ui_state().grid = false;
  ASSERT_EQ(library_page_count(), 2u);
  const struct {
    uint32_t key;
    uint64_t page_after;
  } steps[] = {{kKeyNextPage, 1}, {kKeyNextPage, 1}, {kKeyPreviousPage, 0}, {kKeyPreviousPage, 0}, {kKeyNextPage, 1}};
  double t = 100;
  for (const auto& s : steps) {
    platform_test_script(t, kInputKey, s.key, 0);
    t += 100;
  }
  for (const auto& s : steps) {
    app_loop_pass();
    EXPECT_EQ(library_home_page(), s.page_after);
    EXPECT_EQ(app_state().screen, kScreenHome);
    EXPECT_FALSE(reader_state().book_open);
  }
  EXPECT_EQ(platform_test_remaining(), 0);
}

// Back from a book the library shows the page that holds it: first in the
// Recent order, wherever the book was opened from; in the Title order, the
// page it stands on.
TEST_F(HomeScreen, ClosingABookShowsThePageThatHoldsIt) {
  LibraryFixture lib;
  library_rescan();
  ui_state().grid = false;
  ASSERT_EQ(library_page_count(), 2u);
  const LibraryView& v = library_view();
  auto position_of = [&](const char* name) {
    for (uint64_t p = 0; p < v.count; ++p)
      if (library_record_name_of(library_scan_entries()[v.indexes[p]].path) == name) return p;
    return v.count;
  };
  auto close = [](const char* name, uint64_t page_before) {
    std::snprintf(reader_state().book_path, kReaderPathSize, "/mnt/us/documents/%s", name);
    app_state().screen = kScreenReader;
    library_home_set_page(page_before);
    library_close_book();
    EXPECT_EQ(app_state().screen, kScreenHome);
  };
  const char* name = "Gamma.pdf";
  ASSERT_GE(position_of(name), 4u) << "on the second page before it was read";
  close(name, 1);
  EXPECT_LT(position_of(name), 4u) << "after the new books and the paper, before the rest";
  EXPECT_EQ(library_home_page(), 0u);

  ui_state().sort = 1;  // Title: the book keeps its place
  library_view_rebuild();
  uint64_t at = position_of("talk.mp3");
  ASSERT_GE(at, 4u);
  close("talk.mp3", 0);
  EXPECT_EQ(library_home_page(), 1u);
  // A book the view does not list leaves the page as it was.
  close("elsewhere.epub", 1);
  EXPECT_EQ(library_home_page(), 1u);
  ui_state().sort = 0;
}

// A folder audiobook's placeholder cover carries the folder's name, as its
// row and its tile do, not the title of its first part.
TEST_F(HomeScreen, FolderAudiobookPlaceholderCarriesTheFolderName) {
  LibraryFixture lib;
  library_rescan();
  const LibraryView& v = library_view();
  uint64_t slot = v.count;
  for (uint64_t p = 0; p < v.count; ++p)
    if (std::string(library_scan_entries()[v.indexes[p]].path) == "/mnt/us/documents/Book/01.mp3") slot = p;
  ASSERT_LT(slot, v.count);
  const Framebuffer& fb = fb_state();
  for (bool grid : {false, true}) {
    ui_state().grid = grid;
    HomeGeometry g = library_home_geometry(fb.width, fb.height, grid);
    library_home_set_page(slot / g.per_page);
    library_home_draw();
    int k = static_cast<int>(slot % g.per_page);
    int x = kHomeLeft, y = kHomeTop + kHomeListRow * k + 12, w = kHomeListCoverW, h = kHomeListCoverH;
    if (grid) {
      x = kHomeLeft + (k % 3) * (g.cell_w + kHomeGridGap);
      y = kHomeTop + (k / 3) * g.cell_h;
      w = g.cell_w;
      h = g.cell_h - kHomeGridTextBand;
    }
    auto tile = [&] {
      std::vector<uint8_t> out;
      for (int yy = y; yy < y + h; ++yy) out.insert(out.end(), fb.pixels + yy * fb.width + x, fb.pixels + yy * fb.width + x + w);
      return out;
    };
    std::vector<uint8_t> drawn = tile();
    cover_tile_draw("/mnt/us/documents/Book/01.mp3", 29, kKindAudio, "Book", 4, x, y, w, h, false);
    EXPECT_EQ(drawn, tile()) << (grid ? "grid" : "list");
    cover_tile_draw("/mnt/us/documents/Book/01.mp3", 29, kKindAudio, "Part One", 8, x, y, w, h, false);
    EXPECT_NE(drawn, tile()) << (grid ? "grid" : "list");
  }
  ui_state().grid = false;
}

TEST_F(HomeScreen, HeaderSwitchesLayoutAndSavesIt) {
  LibraryFixture lib;
  library_rescan();
  ui_state().grid = false;
  library_screen_tap(gesture(1000, 240, 1000, 40));
  EXPECT_TRUE(ui_state().grid);
  EXPECT_NE(lib.data.read("/mnt/us/fv/state/ui.txt").find("grid=1"), std::string::npos);
  library_screen_tap(gesture(1000, 240, 1000, 40));
  EXPECT_FALSE(ui_state().grid);
}

bool key_point(const char* label, int* x, int* y) { return keyboard_key_point(label, 1072, 1448, x, y); }

TEST_F(HomeScreen, SearchFromTheKeyboardFiltersAndGoesToTheFirstPage) {
  LibraryFixture lib;
  library_rescan();
  ui_state().grid = false;
  library_home_set_page(1);
  double t = 100;
  for (const char* key : {"c", "a", "r", "Done"}) {
    int x = 0, y = 0;
    ASSERT_TRUE(key_point(key, &x, &y)) << key;
    platform_test_script(t, kInputTouchDown, x, y);
    platform_test_script(t + 40, kInputTouchUp, x, y);
    t += 100;
  }
  library_screen_tap(gesture(1072 - 185, 243, 1072 - 185, 40));
  EXPECT_STREQ(library_view().search, "car");
  EXPECT_EQ(library_home_page(), 0u);
  EXPECT_EQ(LibraryFixture::view_titles(), (std::vector<std::string>{"Zoo", "Alice in Wonderland"}));
  // Cancel keeps the search.
  int x = 0, y = 0;
  ASSERT_TRUE(key_point("Cancel", &x, &y));
  platform_test_script(t, kInputTouchDown, x, y);
  platform_test_script(t + 40, kInputTouchUp, x, y);
  library_screen_tap(gesture(1072 - 185, 243, 1072 - 185, 40));
  EXPECT_STREQ(library_view().search, "car");
  library_view().search[0] = 0;
}

// An empty view says why: a library without books asks for some; books
// that the search or the "Show" choice leave out are not called missing.
TEST_F(HomeScreen, EmptyViewTellsNoBooksFromNoneMatching) {
  {
    LibraryFixture lib("alice.epub\t100\t1\n", "");  // no new book: a new one shows whatever the filter
    library_rescan();
    EXPECT_EQ(library_home_empty_text(), nullptr);
    std::snprintf(library_view().search, sizeof library_view().search, "zzz");
    library_view_rebuild();
    ASSERT_NE(library_home_empty_text(), nullptr);
    EXPECT_EQ(std::string(library_home_empty_text()).rfind("No books here match.", 0), 0u);
    library_view().search[0] = 0;
    ui_state().filter = kFilterAuthor;
    std::snprintf(library_view().filter_author, sizeof library_view().filter_author, "Nobody");
    library_view_rebuild();
    ASSERT_NE(library_home_empty_text(), nullptr);
    EXPECT_EQ(std::string(library_home_empty_text()).rfind("No books here match.", 0), 0u);
    ui_state().filter = kFilterAll;
  }
  library_rescan();  // the fixture's folder is gone: no books at all
  library_view_rebuild();
  ASSERT_EQ(library_scan_count(), 0u);
  ASSERT_NE(library_home_empty_text(), nullptr);
  EXPECT_EQ(std::string(library_home_empty_text()).rfind("No books yet.", 0), 0u);
}

// A search finds only what the filter lets through, so the header names
// the filter while searching.
TEST_F(HomeScreen, SearchHeaderKeepsTheFilterInForce) {
  LibraryFixture lib("alice.epub\t100\t1\n", "");
  library_rescan();
  ASSERT_TRUE(collections_create("Travel"));
  const std::string dot = "  \u00b7  ";
  struct Case {
    uint8_t filter;
    const char* search;
    std::string line;
  } cases[] = {
      {kFilterCollection, "alice", "\"alice\"" + dot + "TRAVEL" + dot + "0 FOUND"},
      {kFilterAuthor, "car", "\"car\"" + dot + "NOBODY" + dot + "0 FOUND"},
      {kFilterAll, "zzz", "\"zzz\"" + dot + "0 FOUND"},
  };
  for (const Case& c : cases) {
    ui_state().filter = c.filter;
    library_view().filter_collection = collections_count() - 1;
    std::snprintf(library_view().filter_author, sizeof library_view().filter_author, "Nobody");
    std::snprintf(library_view().search, sizeof library_view().search, "%s", c.search);
    library_view_rebuild();
    char line[240];
    library_home_subtitle(line, sizeof line);
    EXPECT_EQ(std::string(line), c.line);
  }
  library_view().search[0] = 0;
  ui_state().filter = kFilterAll;
  library_view_rebuild();
}

TEST_F(HomeScreen, AudioEntryOpensThePlayerAndComesBack) {
  LibraryFixture lib;
  library_rescan();
  ui_state().filter = kFilterAudiobooks;
  library_view_rebuild();
  ASSERT_EQ(LibraryFixture::view_titles(), (std::vector<std::string>{"Zoo", "Part One", "Talk"}));
  // The player's header takes the user back.
  platform_test_script(100, kInputTouchDown, 60, 150);
  platform_test_script(140, kInputTouchUp, 60, 150);
  PresentedFrames frames;
  library_screen_tap(gesture(500, 300 + 232 * 2 + 100, 500, 40));  // Talk
  // The player was shown before the way back: its header and its buttons.
  ASSERT_FALSE(frames.frames().empty());
  const PresentedFrame& player = frames.frames().front();
  TempDir scratch("home-player");
  std::string header = ocr_frame(player, 0, 150, player.width, 230, scratch.path("header.png"));
  EXPECT_NE(header.find("Audiobook"), std::string::npos) << header;
  // Inside the middle buttons of the first two rows (their frames confuse
  // the recogniser when read whole).
  std::string play = ocr_frame(player, 392, 840, 680, 960, scratch.path("play.png"));
  EXPECT_NE(play.find("Play"), std::string::npos) << play;
  std::string marks = ocr_frame(player, 392, 1005, 680, 1100, scratch.path("marks.png"));
  EXPECT_NE(marks.find("Bookmarks"), std::string::npos) << marks;
  EXPECT_EQ(platform_test_remaining(), 0);
  EXPECT_EQ(platform_test_ran_dry(), 0);
  EXPECT_EQ(app_state().screen, kScreenHome);
  EXPECT_FALSE(reader_state().book_open);
  EXPECT_FALSE(app_state().screen_presented);  // the home screen is drawn afresh
}

// Run the built program with the data folder in root.
int run_program(const std::string& root, const std::string& args) {
  std::string cmd = "VINK_DATA='" + root + "' '" FOLIVEX_BINARY "' " + args + " 2>/dev/null";
  int raw = std::system(cmd.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

struct Png {
  int w = 0, h = 0;
  std::unique_ptr<uint8_t, void (*)(void*)> grey{nullptr, std::free};
  int at(int x, int y) const { return grey.get()[static_cast<size_t>(y) * w + x]; }
};

Png load_png(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  Png png;
  png.grey.reset(image_decode_grey(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &png.w, &png.h));
  return png;
}

// Dark pixels in a rectangle.
int ink(const Png& png, int x, int y, int w, int h) {
  int n = 0;
  for (int j = y; j < y + h; ++j)
    for (int i = x; i < x + w; ++i) n += png.at(i, j) < 128;
  return n;
}

TEST(HomeScreenshots, ListRowsAndGridTilesStandWhereTheGeometrySays) {
  TempDataFolder data;
  for (const char* name : {"alice-in-wonderland.epub", "pride-and-prejudice.epub", "seitseman-veljesta.epub",
                           "the-law.epub"})
    fs::copy_file(std::string(FOLIVEX_TEST_DIR) + "/fixtures/books/" + name,
                  data.host(std::string("/mnt/us/documents/") + name));
  std::string list_png = data.root() + "/l.png", grid_png = data.root() + "/g.png";
  ASSERT_EQ(run_program(data.root(), "--screen library '" + list_png + "'"), 0);
  ASSERT_EQ(run_program(data.root(), "--screen grid '" + grid_png + "'"), 0);

  Png list = load_png(list_png);
  ASSERT_EQ(list.w, 1072);
  ASSERT_EQ(list.h, 1448);
  for (int r = 0; r < 4; ++r) {
    int y0 = 300 + 232 * r;
    EXPECT_EQ(list.at(600, y0 + 231), 170) << "separator of row " << r;
    EXPECT_EQ(list.at(600, y0 + 230), 255) << "row " << r;
    EXPECT_EQ(list.at(48, y0 + 12), 0) << "cover frame of row " << r;
    EXPECT_EQ(list.at(48 + 147, y0 + 12 + 203), 0) << "cover frame of row " << r;
    EXPECT_EQ(list.at(47, y0 + 100), 255) << "left of the cover, row " << r;
    EXPECT_GT(ink(list, 232, y0 + 40, 500, 50), 200) << "title of row " << r;
    EXPECT_GT(ink(list, 232, y0 + 108, 300, 44), 100) << "detail line of row " << r;
  }
  EXPECT_EQ(ink(list, 0, 300 + 4 * 232, 1072, 1448 - 300 - 4 * 232), 0) << "no fifth row, no pager";

  Png grid = load_png(grid_png);
  ASSERT_EQ(grid.w, 1072);
  int cw = 304, ch = 501;
  for (int c = 0; c < 3; ++c) {
    int x = 48 + c * (cw + 32);
    EXPECT_EQ(grid.at(x, 300), 0) << "tile " << c;
    EXPECT_EQ(grid.at(x + cw - 1, 300 + ch - 96 - 1), 0) << "tile " << c;
    EXPECT_EQ(grid.at(x + cw, 350), 255) << "gap after tile " << c;
    EXPECT_GT(ink(grid, x, 300 + ch - 90, cw, 50), 100) << "name under tile " << c;
    // No detail line: white from below the name to the pager.
    EXPECT_EQ(ink(grid, x, 300 + ch - 30, cw, 1448 - 148 - 50 - (300 + ch - 30)), 0) << "below tile " << c;
  }
  EXPECT_GT(ink(grid, 400, 1448 - 190, 272, 60), 50) << "pager of two pages";
}

// Books in scripts the carried faces lack (Japanese; polytonic Greek) show
// their title and author in the library and their text in the reader, drawn
// from the installed faces, where they used to be blank.
TEST(HomeScreenshots, ScriptsTheCarriedFacesLackShowInLibraryAndReader) {
  TempDataFolder data;
  for (const char* name : {"japanese.epub", "greek.epub"})
    fs::copy_file(std::string(FOLIVEX_TEST_DIR) + "/fixtures/wild/" + name,
                  data.host(std::string("/mnt/us/documents/") + name));
  std::string list_png = data.root() + "/l.png";
  ASSERT_EQ(run_program(data.root(), "--screen library '" + list_png + "'"), 0);
  Png list = load_png(list_png);
  ASSERT_EQ(list.w, 1072);
  for (int r = 0; r < 2; ++r) {
    int y0 = 300 + 232 * r;
    EXPECT_GT(ink(list, 232, y0 + 40, 500, 50), 200) << "title of row " << r;
    EXPECT_GT(ink(list, 232, y0 + 108, 160, 44), 100) << "author of row " << r;
  }
  for (const char* name : {"japanese.epub", "greek.epub"}) {
    std::string page_png = data.root() + "/" + name + ".png";
    std::string book = data.host(std::string("/mnt/us/documents/") + name);
    ASSERT_EQ(run_program(data.root(), "--render '" + book + "' '" + page_png + "' 1"), 0) << name;
    Png page = load_png(page_png);
    ASSERT_EQ(page.w, 1072);
    EXPECT_GT(ink(page, 64, 100, 944, 80), 500) << name << ": the heading";
    for (int band = 0; band < 4; ++band)
      EXPECT_GT(ink(page, 64, 200 + 200 * band, 944, 200), 2000) << name << ": text band " << band;
  }
}

// A documents folder of the host named by FOLIVEX_DOCS, made where mktemp
// makes folders (under the host's /tmp): its books are the library.
TEST(HomeScreenshots, DocumentsFolderFromTheEnvironmentIsListed) {
  TempDataFolder data;
  TempDir docs("docs");
  ASSERT_TRUE(docs.created());
  fs::copy_file(std::string(FOLIVEX_TEST_DIR) + "/fixtures/books/the-law.epub", docs.path("the-law.epub"));
  std::string png = data.root() + "/l.png";
  std::string log = folivex_screen(data.root(), "library", png, "", "FOLIVEX_DOCS='" + docs.root() + "' ");
  ASSERT_EQ(log.find("[exit"), std::string::npos) << log;
  GreyImage img = load_grey_png(png);
  ASSERT_FALSE(img.empty());
  std::string row = ocr_rect(img, 232, 300, 1072, 300 + 232, data.root() + "/row.png");
  EXPECT_NE(row.find("The Law"), std::string::npos) << row;
}

// The home screen's main-loop passes with scripted input on the fake clock.
class HomeSession : public HomeScreen {
 protected:
  void SetUp() override {
    HomeScreen::SetUp();
    settings_defaults(&settings());
    ui_state_reset();
    scan_cache_reset();
    new_books_reset();
    unsetenv("FOLIVEX_DOCS");
    library_view().last_book[0] = 0;
    library_view().search[0] = 0;
  }
  void TearDown() override {
    scan_cache_reset();
    HomeScreen::TearDown();
  }
  void copy_book(const char* name) {
    fs::copy_file(std::string(FOLIVEX_TEST_DIR) + "/fixtures/books/" + name,
                  data.host(std::string("/mnt/us/documents/") + name));
  }
  void tap(int x, int y) {
    t_ += 100;
    platform_test_script(t_, kInputTouchDown, x, y);
    platform_test_script(t_ + 40, kInputTouchUp, x, y);
    t_ += 40;
  }
  TempDataFolder data;
  double t_ = 10000;
};

// A book copied into a sub-folder of the documents folder while the home
// screen waits is listed within a second, without a restart.
TEST_F(HomeSession, BookCopiedInWhileTheHomeScreenWaitsIsListed) {
  copy_book("the-law.epub");
  library_read();
  library_rescan();
  ASSERT_EQ(library_view().count, 1u);
  ASSERT_TRUE(docs_watch_start(data.host("/mnt/us/documents").c_str()));
  double start = clock_ms();
  fs::create_directories(data.host("/mnt/us/documents/Classics"));
  fs::copy_file(std::string(FOLIVEX_TEST_DIR) + "/fixtures/books/alice-in-wonderland.epub",
                data.host("/mnt/us/documents/Classics/alice.epub"));
  // The watch's thread, stepped here on the fake clock.
  for (int wait = docs_watch_step(); wait > 0; wait = docs_watch_step()) platform_test_advance(wait);
  app_loop_pass();
  // The rescan (scan cache, covers) wrote nothing there: no second round.
  for (int wait = docs_watch_step(); wait > 0; wait = docs_watch_step()) platform_test_advance(wait);
  EXPECT_FALSE(platform_event_pending());
  docs_watch_stop();
  EXPECT_EQ(library_view().count, 2u);
  bool listed = false;
  for (uint64_t k = 0; k < library_view().count; k++)
    listed |= std::string(library_scan_entries()[library_view().indexes[k]].path) ==
              "/mnt/us/documents/Classics/alice.epub";
  EXPECT_TRUE(listed);
  EXPECT_LE(clock_ms() - start, 1000.0);
  EXPECT_EQ(app_state().screen, kScreenHome);
}

TEST_F(HomeSession, OpenABookReadAndComeBackToItsProgress) {
  copy_book("the-law.epub");
  copy_book("alice-in-wonderland.epub");
  library_read();
  library_rescan();
  ui_state().grid = false;
  ASSERT_EQ(library_view().count, 2u);
  std::string first = library_scan_entries()[library_view().indexes[0]].path;

  tap(500, 400);                                  // the first row
  for (int i = 0; i < 5; ++i) tap(1000, 700);      // page turns at the right edge
  t_ += 100;
  platform_test_script(t_, kInputBack, 0, 0);      // back to the library
  app_loop_pass();
  ASSERT_EQ(app_state().screen, kScreenReader);
  ASSERT_TRUE(reader_state().book_open);
  EXPECT_EQ(first, reader_state().book_path);
  for (int i = 0; i < 5; ++i) app_loop_pass();
  EXPECT_EQ(reader_state().current_page, 5u);
  uint64_t pages = reader_page_count();
  app_loop_pass();
  ASSERT_EQ(app_state().screen, kScreenHome);

  // The record on disk and on the screen.
  char name[kRecordNameSize];
  library_record_name(first.c_str(), name);
  unsigned percent = library_percent(5, pages);
  ASSERT_GT(percent, 0u);
  ASSERT_LT(percent, 100u);
  std::string expected_line = std::string(name) + "\t" + std::to_string(percent) + "\t0\n";
  EXPECT_NE(data.read("/mnt/us/fv/state/library.tsv").find(expected_line), std::string::npos)
      << data.read("/mnt/us/fv/state/library.tsv");
  // The book read last leads the Recent order; its detail line shows the percent.
  EXPECT_STREQ(library_scan_entries()[library_view().indexes[0]].path, first.c_str());
  const LibraryEntry& e = library_scan_entries()[library_view().indexes[0]];
  std::string detail = std::string(e.author) + "  \xC2\xB7  " + std::to_string(percent) + "%";
  fb_clear();
  ui_draw_text_fitted(detail.c_str(), 0, 42, 232, 300 + 142, 1072 - 280);
  const Framebuffer& fb = fb_state();
  std::vector<uint8_t> want(fb.pixels + 400 * fb.width, fb.pixels + 460 * fb.width);
  ASSERT_GT(std::count(want.begin(), want.end(), 0), 100);
  library_home_draw();
  std::vector<uint8_t> got(fb.pixels + 400 * fb.width, fb.pixels + 460 * fb.width);
  // Compare the detail line's band right of the cover.
  int differ = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 232; x < fb.width; ++x) differ += want[y * fb.width + x] != got[y * fb.width + x];
  EXPECT_EQ(differ, 0);
}

TEST_F(HomeSession, CoversFillInBetweenPollsAndInputStopsThem) {
  copy_book("the-law.epub");
  copy_book("alice-in-wonderland.epub");
  copy_book("seitseman-veljesta.epub");
  library_read();
  library_rescan();
  ui_state().grid = true;
  uint64_t extractions = cover_extractions();

  // A tap waiting at once: drawn with placeholders, the drain stops at the
  // first poll and nothing is extracted.
  platform_test_script(0, kInputTouchDown, 500, 100);
  platform_test_script(0, kInputTouchUp, 500, 100);
  app_loop_pass();
  EXPECT_EQ(cover_extractions(), extractions);
  int queued = 0;
  cover_tile_queue(&queued);
  EXPECT_EQ(queued, 0);

  // Files dropped while covers load are imported and the library rescanned.
  copy_book("pride-and-prejudice.epub");
  platform_test_script(0, kInputDocumentsChanged, 0, 0);
  app_loop_pass();
  EXPECT_EQ(library_scan_count(), 4u);
  EXPECT_EQ(cover_extractions(), extractions);

  // Nothing pending: every tile of the page gets its cover, one per poll.
  platform_test_script(50000, kInputTouchDown, 100, 1400);  // the bottom band: ignored
  platform_test_script(50040, kInputTouchUp, 100, 1400);
  app_loop_pass();
  EXPECT_EQ(cover_extractions(), extractions + 3);
  const Framebuffer& fb = fb_state();
  int pictures = 0;
  for (int x = 48; x < 1024; x += 8) pictures += fb.class_map[400 * fb.width + x] == kPixelPicture;
  EXPECT_GT(pictures, 60);
}

// A new book's NEW band stays over its tile when the cover arrives after the
// first draw, and a placeholder title starts below the band, not under it.
TEST_F(HomeSession, NewBandStaysOverCoversThatArriveLaterAndAboveThePlaceholderTitle) {
  copy_book("the-law.epub");
  copy_book("alice-in-wonderland.epub");
  new_books_add("/mnt/us/documents/the-law.epub");
  library_read();
  library_rescan();
  ui_state().grid = false;
  uint64_t slot = library_view().count;
  for (uint64_t k = 0; k < library_view().count; ++k)
    if (std::string(library_scan_entries()[library_view().indexes[k]].path) == "/mnt/us/documents/the-law.epub")
      slot = k;
  ASSERT_LT(slot, library_view().count);
  ASSERT_GE(library_entry_is_new(library_view().indexes[slot]), 0);
  int x = kHomeLeft, y = kHomeTop + static_cast<int>(slot) * kHomeListRow + 12, w = kHomeListCoverW;
  const Framebuffer& fb = fb_state();
  // Drawing the band again changes nothing where it is already on top.
  auto band_on_top = [&] {
    std::vector<uint8_t> before(fb.pixels + y * fb.width, fb.pixels + (y + kNewBandHeight) * fb.width);
    cover_new_band_draw(x, y, w);
    return std::equal(before.begin(), before.end(), fb.pixels + y * fb.width);
  };

  // Input waiting: placeholders only.
  platform_test_script(0, kInputTouchDown, 500, 100);
  platform_test_script(0, kInputTouchUp, 500, 100);
  app_loop_pass();
  EXPECT_TRUE(band_on_top());
  int ink_under_band = 0, ink_below = 0;
  for (int yy = y + kNewBandHeight; yy < y + kNewBandHeight + 5; ++yy)
    for (int xx = x + 2; xx < x + w - 2; ++xx) ink_under_band += fb.pixels[yy * fb.width + xx] < 128;
  for (int yy = y + kNewBandHeight; yy < y + kHomeListCoverH - 2; ++yy)
    for (int xx = x + 2; xx < x + w - 2; ++xx) ink_below += fb.pixels[yy * fb.width + xx] < 128;
  EXPECT_EQ(ink_under_band, 0);
  EXPECT_GT(ink_below, 50);  // the title is there, below the band

  // The covers arrive: the band is drawn again over this one.
  uint64_t extractions = cover_extractions();
  platform_test_script(50000, kInputTouchDown, 100, 1400);
  platform_test_script(50040, kInputTouchUp, 100, 1400);
  app_loop_pass();
  ASSERT_GT(cover_extractions(), extractions);
  EXPECT_EQ(fb.class_map[(y + kHomeListCoverH / 2) * fb.width + x + w / 2], kPixelPicture);
  EXPECT_TRUE(band_on_top());
}

}  // namespace
