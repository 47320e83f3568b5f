// The book sheet: Delete from device moves books into the trash under free
// names and never replaces one there, a book on another filesystem stays
// where it is, and the sheet keeps its book when the library is rescanned
// while it waits (and closes when the book has gone).
#include "library/book_sheet.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/engine.h"
#include "audio/protocol.h"
#include "book/scan.h"
#include "display/framebuffer.h"
#include "display/input.h"
#include "library/collections.h"
#include "library/library_session.h"
#include "library/new_books.h"
#include "library/records.h"
#include "library/trash.h"
#include "library/view.h"
#include "platform/platform.h"
#include "reader/open.h"
#include "support/presented_frames.h"
#include "support/read_file.h"
#include "support/run_command.h"
#include "support/screen_png.h"
#include "support/temp_data_folder.h"
#include "ui/app_state.h"
#include "ui/ui_state.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kMoved = "Moved to trash";
constexpr const char* kNotMoved = "Could not move the book. Nothing was deleted.";

class BookSheet : public LibrarySession {
 protected:
  // The library fixture's documents tree in the data folder, scanned.
  void library_tree() {
    std::string out;
    ASSERT_EQ(run_command("sh '" FOLIVEX_TEST_DIR "/fixtures/library/make-library.sh' '" + data.root() + "'", &out), 0)
        << out;
    library_read();
    collections_read();
    library_rescan();
  }
  void button(int k) { tap(500, kSheetButtonsTop + kSheetButtonPitch * k + 60); }
  void confirm() { tap(760, 860); }
  void leave() { tap(100, 150); }
  // Delete, answered Delete, then past the toast's wait.
  void delete_confirmed() {
    button(kSheetDelete);
    confirm();
    pause(3000);
  }
  // The entry of a path relative to the documents folder, or -1.
  static int64_t entry(const std::string& rel) { return library_scan_find(("/mnt/us/documents/" + rel).c_str()); }
};

TEST_F(BookSheet, ButtonsByPitchWithTheGapBelowEachFrame) {
  struct Case {
    int y, button;
  } cases[] = {{699, -1}, {700, 0}, {819, 0}, {835, 0}, {836, 1}, {1243, 3}, {1244, 4}, {1379, 4}, {1380, -1}};
  for (const Case& c : cases) EXPECT_EQ(library_sheet_button_at(c.y), c.button) << c.y;
}

TEST_F(BookSheet, SameNamesArriveInTheTrashUnderFreeNamesAndNothingIsReplaced) {
  library_tree();
  const std::vector<std::string> books = {"same.epub", "Shelf A/same.epub", "Shelf B/same.epub"};
  std::vector<std::string> bytes;
  for (const std::string& b : books) bytes.push_back(data.read("/mnt/us/documents/" + b));
  PresentedFrames frames;
  for (const std::string& b : books) {
    int64_t i = entry(b);
    ASSERT_GE(i, 0) << b;
    delete_confirmed();
    library_book_sheet(static_cast<uint64_t>(i));
    EXPECT_EQ(platform_test_remaining(), 0) << b;
    EXPECT_LT(entry(b), 0) << "rescanned without " << b;
    EXPECT_FALSE(data.exists("/mnt/us/documents/" + b));
  }
  EXPECT_EQ(frames_with_toast(frames.frames(), kMoved).size(), 3u);
  const std::vector<std::string> names = {"same.epub", "1 same.epub", "2 same.epub"};
  for (size_t k = 0; k < names.size(); ++k)
    EXPECT_EQ(data.read("/mnt/us/fv/trash/" + names[k]), bytes[k]) << names[k];
  EXPECT_EQ(std::distance(fs::directory_iterator(data.host("/mnt/us/fv/trash")), fs::directory_iterator()), 3);
}

TEST_F(BookSheet, AFullTrashMovesNothingAndSaysSo) {
  library_tree();
  data.write("/mnt/us/fv/trash/the-law.epub", "old");
  for (int n = 1; n <= kTrashMaxNumber; ++n) data.write("/mnt/us/fv/trash/" + std::to_string(n) + " the-law.epub", "old");
  int64_t i = entry("the-law.epub");
  ASSERT_GE(i, 0);
  std::string book = data.read("/mnt/us/documents/the-law.epub");
  PresentedFrames frames;
  delete_confirmed();
  leave();
  library_book_sheet(static_cast<uint64_t>(i));
  EXPECT_EQ(platform_test_remaining(), 0);
  EXPECT_EQ(frames_with_toast(frames.frames(), kNotMoved).size(), 1u);
  EXPECT_EQ(data.read("/mnt/us/documents/the-law.epub"), book);
  EXPECT_EQ(data.read("/mnt/us/fv/trash/the-law.epub"), "old");
  EXPECT_EQ(data.read("/mnt/us/fv/trash/999 the-law.epub"), "old");
  EXPECT_GE(entry("the-law.epub"), 0);
}

TEST_F(BookSheet, CancelKeepsTheBook) {
  library_tree();
  int64_t i = entry("the-law.epub");
  button(kSheetDelete);
  tap(300, 860);  // "Cancel"
  leave();
  library_book_sheet(static_cast<uint64_t>(i));
  EXPECT_EQ(platform_test_remaining(), 0);
  EXPECT_TRUE(data.exists("/mnt/us/documents/the-law.epub"));
  EXPECT_FALSE(data.exists("/mnt/us/fv/trash/the-law.epub"));
}

// Page keys mean nothing on the sheet or in its confirm dialog: the sheet
// stays, and the dialog waits for its answer.
TEST_F(BookSheet, PageKeysNeitherCloseTheSheetNorAnswerItsDialog) {
  library_tree();
  int64_t i = entry("the-law.epub");
  key_press(kKeyNextPage);
  button(kSheetDelete);
  key_press(kKeyPreviousPage);
  key_press(kKeyNextPage);
  confirm();
  pause(3000);
  library_book_sheet(static_cast<uint64_t>(i));
  EXPECT_EQ(platform_test_remaining(), 0);
  EXPECT_FALSE(data.exists("/mnt/us/documents/the-law.epub"));
  EXPECT_TRUE(data.exists("/mnt/us/fv/trash/the-law.epub"));
}

// Documents on a filesystem of their own (a tmpfs in a private mount
// namespace): the rename fails with EXDEV, so the book is copied into the
// trash, synced, then removed; a folder audiobook goes whole. With too
// little room in the trash nothing moves and no copy is left behind.
TEST(BookSheetOtherFilesystem, BookMovesByCopyAllOrNothing) {
  std::string out;
  int status = run_command("unshare -rm sh -c 'mount -t tmpfs none /srv && FOLIVEX_TEST_OTHER_FS=/srv \"$0\" "
                           "--gtest_also_run_disabled_tests --gtest_filter=BookSheetInside.*' '" +
                               self_path() + "'",
                           &out);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

class BookSheetInside : public BookSheet {};

TEST_F(BookSheetInside, DISABLED_CrossDeviceMoveCopiesAllOrNothing) {
  ASSERT_STREQ(std::getenv("FOLIVEX_TEST_OTHER_FS"), "/srv");
  setenv("FOLIVEX_DOCS", "/srv", 1);
  const std::string parts = FOLIVEX_TEST_DIR "/fixtures/audio/Test Book/";
  const char* const names[] = {"1.mp3", "10.mp3", "2.mp3"};
  fs::copy_file(FOLIVEX_TEST_DIR "/fixtures/books/the-law.epub", "/srv/the-law.epub");
  fs::create_directories("/srv/Tale");
  for (const char* n : names) fs::copy_file(parts + n, std::string("/srv/Tale/") + n);
  library_read();
  library_rescan();
  ASSERT_EQ(library_scan_count(), 4u);

  // A trash with room for two of the three parts: nothing moves.
  std::string trash = data.host("/mnt/us/fv/trash");
  fs::create_directories(trash);
  ASSERT_EQ(mount("none", trash.c_str(), "tmpfs", 0, "size=100k"), 0) << std::strerror(errno);
  PresentedFrames frames;
  delete_confirmed();
  leave();
  library_book_sheet(static_cast<uint64_t>(library_scan_find("/srv/Tale/1.mp3")));
  EXPECT_EQ(platform_test_remaining(), 0);
  EXPECT_EQ(frames_with_toast(frames.frames(), kNotMoved).size(), 1u);
  for (const char* n : names) EXPECT_EQ(read_file(std::string("/srv/Tale/") + n), read_file(parts + n)) << n;
  EXPECT_TRUE(fs::is_empty(trash)) << "no copy is left in the trash";
  ASSERT_EQ(umount2(trash.c_str(), MNT_DETACH), 0);

  // Room enough: the book and the audiobook move, byte for byte.
  char moved[256] = "";
  int64_t law = library_scan_find("/srv/the-law.epub");
  ASSERT_GE(law, 0);
  ASSERT_TRUE(trash_move_book(library_scan_entries()[law].path, moved, sizeof moved));
  EXPECT_STREQ(moved, "/mnt/us/fv/trash/the-law.epub");
  EXPECT_FALSE(fs::exists("/srv/the-law.epub"));
  EXPECT_EQ(data.read("/mnt/us/fv/trash/the-law.epub"), read_file(FOLIVEX_TEST_DIR "/fixtures/books/the-law.epub"));
  library_rescan();
  delete_confirmed();
  library_book_sheet(static_cast<uint64_t>(library_scan_find("/srv/Tale/1.mp3")));
  EXPECT_EQ(platform_test_remaining(), 0);
  for (const char* n : names) {
    EXPECT_EQ(data.read(std::string("/mnt/us/fv/trash/Tale/") + n), read_file(parts + n)) << n;
  }
  EXPECT_FALSE(fs::exists("/srv/Tale"));
  EXPECT_EQ(library_scan_count(), 0u);
  unsetenv("FOLIVEX_DOCS");
}

TEST_F(BookSheet, AFolderAudiobookGoesToTheTrashWhole) {
  const std::string parts = FOLIVEX_TEST_DIR "/fixtures/audio/Test Book/";
  for (const char* book : {"Tale", "Mixed"}) {
    for (const char* n : {"1.mp3", "10.mp3", "2.mp3"}) {
      fs::create_directories(data.host(std::string("/mnt/us/documents/") + book));
      fs::copy_file(parts + n, data.host(std::string("/mnt/us/documents/") + book + "/" + n));
    }
  }
  fs::copy_file(FOLIVEX_TEST_DIR "/fixtures/books/the-law.epub", data.host("/mnt/us/documents/Mixed/law.epub"));
  fs::create_directories(data.host("/mnt/us/fv/trash/Tale"));  // taken: "1 Tale"
  library_read();
  library_rescan();
  setenv("AUDIO_NULL", "1", 1);
  // Tale plays (paused, so that it is still there when the sheet deletes it).
  ASSERT_TRUE(audio_engine_start("/mnt/us/documents/Tale/10.mp3", 100, 5.0, 0, false));
  for (int k = 0; k < 800 && !data.exists(kAudioStatusPath); k++) usleep(10000);
  audio_cmd_send("pause");
  for (int k = 0; k < 800 && data.exists(kAudioCmdPath); k++) usleep(10000);
  ASSERT_FALSE(data.exists(kAudioCmdPath));
  ASSERT_TRUE(audio_engine_running);
  // The sheet names the book as the library does, by its folder.
  leave();
  library_book_sheet(static_cast<uint64_t>(entry("Tale/1.mp3")));
  std::string title = ocr_framebuffer(370, 240, 1072, 330, data.root() + "/ocr.png");
  EXPECT_NE(title.find("Tale"), std::string::npos) << title;
  struct Case {
    const char* book;
    const char* trash;
    bool folder_stays;
  } cases[] = {{"Tale", "/mnt/us/fv/trash/1 Tale/", false}, {"Mixed", "/mnt/us/fv/trash/Mixed/", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.book);
    int64_t i = entry(std::string(c.book) + "/1.mp3");
    ASSERT_GE(i, 0);
    delete_confirmed();
    library_book_sheet(static_cast<uint64_t>(i));
    EXPECT_EQ(platform_test_remaining(), 0);
    for (const char* n : {"1.mp3", "10.mp3", "2.mp3"}) {
      EXPECT_LT(entry(std::string(c.book) + "/" + n), 0) << n;
      EXPECT_EQ(data.read(c.trash + std::string(n)), read_file(parts + n)) << n;
    }
    EXPECT_EQ(data.exists(std::string("/mnt/us/documents/") + c.book), c.folder_stays);
  }
  EXPECT_FALSE(audio_engine_running);
  EXPECT_GE(entry("Mixed/law.epub"), 0);
  // All or none.
  fs::create_directories(data.host("/mnt/us/documents/Saga"));
  for (const char* n : {"1.mp3", "2.mp3"}) fs::copy_file(parts + n, data.host(std::string("/mnt/us/documents/Saga/") + n));
  library_rescan();
  int64_t i = entry("Saga/1.mp3");
  ASSERT_GE(i, 0);
  fs::remove(data.host("/mnt/us/documents/Saga/2.mp3"));  // gone since the scan
  PresentedFrames frames;
  delete_confirmed();
  leave();
  library_book_sheet(static_cast<uint64_t>(i));
  EXPECT_EQ(frames_with_toast(frames.frames(), kNotMoved).size(), 1u);
  EXPECT_TRUE(data.exists("/mnt/us/documents/Saga/1.mp3"));
  EXPECT_FALSE(data.exists("/mnt/us/fv/trash/Saga"));
  unsetenv("AUDIO_NULL");
}

}  // namespace
