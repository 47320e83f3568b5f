// The Library menu and the book sheet driven as a user would, with scripted
// taps on the fake clock: the sort list left with Back, collections created,
// refused, opened and deleted, a book added from its sheet, marked read and
// unread, and an author chosen.
#include "library/menu.h"

#include <gtest/gtest.h>


#include <filesystem>
#include <string>
#include <vector>

#include "display/framebuffer.h"
#include "library/book_sheet.h"
#include "library/collections.h"
#include "library/home.h"
#include "library/library_fixture.h"
#include "library/library_session.h"
#include "library/paper.h"
#include "platform/platform.h"
#include "reader/open.h"
#include "support/keyboard_keys.h"
#include "support/presented_frames.h"
#include "support/screen_png.h"
#include "ui/app_state.h"

namespace {

constexpr int kW = 1072, kH = 1448;

class LibraryMenuSession : public LibrarySession {
 protected:
  void row(int k) { tap(400, 226 + 140 * k + 70); }
  void back() { tap(100, 150); }
  void type(const std::vector<const char*>& keys) {
    for (const char* key : keys) {
      int x = 0, y = 0;
      ASSERT_TRUE(keyboard_key_point(key, kW, kH, &x, &y)) << key;
      tap(x, y);
    }
  }
  void sheet_button(int k) { tap(500, kSheetButtonsTop + kSheetButtonPitch * k + 60); }
  // A long press on the home screen's row of the book with that title.
  void long_press(const std::string& title) {
    const LibraryView& v = library_view();
    for (uint64_t p = 0; p < v.count; ++p) {
      if (title != library_scan_entries()[v.indexes[p]].title) continue;
      library_home_set_page(p / 4);
      uint32_t y = static_cast<uint32_t>(300 + 232 * (p % 4) + 100);
      library_screen_tap(WaitResult{500, y, 500, y, 600, kEventTap});
      return;
    }
    ADD_FAILURE() << "no book " << title;
  }
  // Everything scripted was used, and nothing ran dry.
  void expect_script_used() {
    EXPECT_EQ(platform_test_remaining(), 0);
    EXPECT_EQ(platform_test_ran_dry(), 0);
  }
  std::string ocr(const PresentedFrame& f, int top, int bottom) {
    return ocr_frame(f, 0, top, kW, bottom, lib.data.root() + "/ocr.png");
  }

  LibraryFixture lib{"alice.epub\t100\t1\nbeta.epub\t37\t0\n", ""};
};

TEST_F(LibraryMenuSession, SortListLeftWithBackStillResetsThePageAndSavesUiTxt) {
  library_rescan();
  std::filesystem::remove(lib.data.host("/mnt/us/fv/state/ui.txt"));
  library_home_set_page(1);
  row(0);   // "Sort by"
  back();   // out of the sort list without a choice
  library_menu();
  expect_script_used();
  EXPECT_EQ(library_home_page(), 0u);
  EXPECT_EQ(ui_state().sort, kSortRecent);
  EXPECT_NE(lib.data.read("/mnt/us/fv/state/ui.txt").find("sort=0\n"), std::string::npos);

  // Back on the menu itself changes nothing.
  std::filesystem::remove(lib.data.host("/mnt/us/fv/state/ui.txt"));
  library_home_set_page(1);
  back();
  library_menu();
  EXPECT_EQ(library_home_page(), 1u);
  EXPECT_FALSE(lib.data.exists("/mnt/us/fv/state/ui.txt"));

  // A choice: sort by title.
  row(0);
  row(1);
  library_menu();
  EXPECT_EQ(ui_state().sort, kSortTitle);
  EXPECT_NE(lib.data.read("/mnt/us/fv/state/ui.txt").find("sort=1\n"), std::string::npos);
  EXPECT_EQ(LibraryFixture::view_titles()[1], "Alice in Wonderland") << "after the pinned paper";
}

// With Morning Paper editions in the library the menu's second page offers
// the shelf, and the shelf's back arrow (Escape's tap) returns to the
// library. Without an edition the menu keeps its seven rows on one page.
TEST_F(LibraryMenuSession, MorningPaperRowOpensTheShelfWhileEditionsExist) {
  library_rescan();
  ASSERT_TRUE(library_view().pinned_paper_set);
  {
    PresentedFrames frames;
    key_press(kKeyNextPage);
    row(0);
    library_menu();
    ASSERT_FALSE(frames.frames().empty());
    EXPECT_NE(ocr(frames.frames().back(), 226, 366).find("Morning Paper"), std::string::npos);
  }
  EXPECT_EQ(app_state().screen, kScreenPaper);
  tap(62, 168);
  paper_screen();
  EXPECT_EQ(app_state().screen, kScreenHome);
  EXPECT_FALSE(app_state().screen_presented) << "the library comes back with a full refresh";

  std::filesystem::remove_all(lib.data.host("/mnt/us/documents/Morning Paper"));
  library_rescan();
  ASSERT_FALSE(library_view().pinned_paper_set);
  {
    PresentedFrames frames;
    back();
    library_menu();
    ASSERT_FALSE(frames.frames().empty());
    EXPECT_EQ(ocr(frames.frames().back(), 0, 1448).find("Morning Paper"), std::string::npos);
    EXPECT_EQ(ocr(frames.frames().back(), 1250, 1448).find("of 2"), std::string::npos) << "one page";
  }
  expect_script_used();
}

TEST_F(LibraryMenuSession, CollectionsFromCreationToDeletion) {
  library_rescan();
  const std::string file = "/mnt/us/fv/state/collections.tsv";

  // Create "Travel"; a second "Travel" and a rename to its own name are refused.
  row(3);  // Collections
  row(0);  // + Create collection
  type({"Shift", "t", "r", "a", "v", "e", "l", "Done"});
  row(0);
  type({"Shift", "t", "r", "a", "v", "e", "l", "Done"});
  row(1);  // Travel
  row(1);  // Rename: the keyboard starts with its name
  type({"Done"});
  back();  // out of the collections
  library_menu();
  expect_script_used();
  ASSERT_EQ(collections_count(), 1u);
  EXPECT_STREQ(collections_name(0), "Travel");
  EXPECT_EQ(lib.data.read(file), "C\tTravel\n");

  // A book without a record: its sheet makes one at 0 %, and it goes into Travel.
  ASSERT_EQ(library_find("Gamma.pdf", 9), nullptr);
  sheet_button(kSheetAddToCollection);
  row(0);   // Travel
  back();   // leave the sheet
  {
    PresentedFrames frames;
    long_press("Gamma");
    expect_script_used();
    ASSERT_FALSE(frames.frames().empty());
    EXPECT_NE(ocr(frames.frames().front(), 320, 520).find("0% read"), std::string::npos);
  }
  const LibraryIndexRecord* gamma = library_find("Gamma.pdf", 9);
  ASSERT_NE(gamma, nullptr);
  EXPECT_EQ(gamma->progress, 0);
  EXPECT_EQ(gamma->finished, 0);
  EXPECT_EQ(lib.data.read(file), "C\tTravel\nM\tTravel\tGamma.pdf\n");

  // Mark as read at 37 %: 100 % and finished; Mark as unread keeps 100 %.
  sheet_button(kSheetMarkRead);
  sheet_button(kSheetMarkRead);
  back();
  {
    PresentedFrames frames;
    long_press("beta");
    expect_script_used();
    ASSERT_EQ(frames.frames().size(), 3u);
    EXPECT_NE(ocr(frames.frames()[1], 320, 520).find("100% read"), std::string::npos);
    EXPECT_NE(ocr_frame(frames.frames()[1], 70, 846, kW - 70, 946, lib.data.root() + "/ocr.png").find("Mark as unread"),
              std::string::npos);
    std::string mark = ocr_frame(frames.frames()[2], 70, 846, kW - 70, 946, lib.data.root() + "/ocr.png");
    EXPECT_NE(mark.find("Mark as read"), std::string::npos) << mark;
  }
  const LibraryIndexRecord* beta = library_find("beta.epub", 9);
  EXPECT_EQ(beta->progress, 100);
  EXPECT_EQ(beta->finished, 0);
  EXPECT_NE(lib.data.read("/mnt/us/fv/state/library.tsv").find("beta.epub\t100\t0\n"), std::string::npos);

  // Open the collection: the view shows its book, the header names it.
  row(3);
  row(1);  // Travel
  row(0);  // Open
  library_menu();
  EXPECT_EQ(ui_state().filter, kFilterCollection);
  EXPECT_EQ(LibraryFixture::view_titles(), (std::vector<std::string>{"Gamma"}));
  library_home_draw();
  EXPECT_NE(ocr_framebuffer(0, 220, 800, 280, lib.data.root() + "/ocr.png").find("TRAVEL"), std::string::npos);
  back();
  {
    PresentedFrames frames;
    library_menu();
    ASSERT_FALSE(frames.frames().empty());
    std::string show = ocr(frames.frames().front(), 366, 506);
    EXPECT_NE(show.find("Show"), std::string::npos) << show;
    EXPECT_NE(show.find("Collection"), std::string::npos) << show;
  }

  // Delete it: the books stay, the view goes back to all of them.
  row(3);
  row(1);
  row(2);           // Delete collection (books stay)
  tap(760, 860);    // the dialog's "Delete"
  back();
  library_menu();
  expect_script_used();
  EXPECT_EQ(collections_count(), 0u);
  EXPECT_EQ(ui_state().filter, kFilterAll);
  EXPECT_EQ(lib.data.read(file), "");
  EXPECT_TRUE(lib.data.exists("/mnt/us/documents/Gamma.pdf"));

  // An author: only that author's books, and the menu says so.
  row(4);  // Authors
  row(0);  // the first in folded order: "Adams"
  library_menu();
  EXPECT_EQ(ui_state().filter, kFilterAuthor);
  EXPECT_STREQ(library_view().filter_author, "Adams");
  EXPECT_EQ(LibraryFixture::view_titles(), (std::vector<std::string>{"Gamma"}));
  back();
  {
    PresentedFrames frames;
    library_menu();
    std::string show = ocr(frames.frames().front(), 366, 506);
    EXPECT_NE(show.find("Author"), std::string::npos) << show;
  }
  library_view().filter_author[0] = 0;
}

TEST_F(LibraryMenuSession, DeletingACollectionKeepsTheShownOneShown) {
  library_rescan();
  for (const char* name : {"One", "Two", "Three"}) ASSERT_TRUE(collections_create(name));
  ASSERT_TRUE(collections_add_member(2, "Gamma.pdf"));
  ui_state().filter = kFilterCollection;
  library_view().filter_collection = 2;
  row(3);
  row(1);         // One
  row(2);         // Delete
  tap(760, 860);  // confirm
  back();
  library_menu();
  expect_script_used();
  EXPECT_EQ(ui_state().filter, kFilterCollection);
  EXPECT_EQ(library_view().filter_collection, 1u);
  EXPECT_STREQ(collections_name(1), "Three");
  EXPECT_EQ(LibraryFixture::view_titles(), (std::vector<std::string>{"Gamma"}));
}

TEST(LibraryAuthors, DistinctFoldedAndCutAsTheFilterCompares) {
  LibraryFixture lib;
  std::string cache;
  std::string long_a = std::string(130, 'q') + "a", long_b = std::string(130, 'q') + "b";
  lib.add("x1.epub", "X1", "ann lee", &cache);
  lib.add("x2.epub", "X2", "Ann Leeds", &cache);
  lib.add("x3.epub", "X3", "Ann Lee", &cache);
  lib.add("x4.epub", "X4", long_a, &cache);
  lib.add("x5.epub", "X5", long_b, &cache);
  lib.data.write("/mnt/us/fv/state/scan-cache.tsv", lib.data.read("/mnt/us/fv/state/scan-cache.tsv") + cache);
  scan_cache_reset();
  library_rescan();
  static char authors[kLibraryMenuAuthorsMax][kViewAuthorSize];
  size_t n = library_menu_authors(authors);
  std::vector<std::string> got(authors, authors + n);
  // Scan order decides between names equal but for case; the prefix first.
  std::vector<std::string> want = {"Adams"};
  std::vector<std::string> lees;
  for (uint64_t i = 0; i < library_scan_count(); ++i) {
    std::string a = library_scan_entries()[i].author;
    if (a == "ann lee" || a == "Ann Lee") lees.push_back(a);
  }
  want.insert(want.end(), lees.begin(), lees.end());
  want.insert(want.end(), {"Ann Leeds", "Lewis Carroll", std::string(127, 'q'), "Reader", "Zed Author"});
  EXPECT_EQ(got, want);
}

}  // namespace
