// A download that finishes while the Morning Paper shelf or a book sheet
// shows is acknowledged at the start of the next wait, and the rescan that
// follows shifts every entry (the new book's name goes first) before the tap
// comes back: the shelf and the sheet still open the book they showed. The
// download is real, from the loopback HTTPS server (support/loopback.h).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "book/scan.h"
#include "display/text.h"
#include "library/book_sheet.h"
#include "library/library_session.h"
#include "library/paper.h"
#include "library/records.h"
#include "reader/open.h"
#include "store/download.h"
#include "support/loopback.h"
#include "support/presented_frames.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const char kUrl[] = "https://aleph.gutenberg.org/cache/epub/84/pg84-images.epub";
// "Today-" files lead the scan's order: every other entry moves by one.
const char kArriving[] = "/mnt/us/documents/Today-arrived.epub";

TEST(DownloadRescan, RunsInsideTheLoopbackNetwork) {
  TempDir tmp("download-rescan");
  ASSERT_TRUE(tmp.created());
  fs::create_directories(tmp.path("www/cache/epub/84"));
  fs::copy_file(FOLIVEX_TEST_DIR "/fixtures/books/alice-in-wonderland.epub",
                tmp.path("www/cache/epub/84/pg84-images.epub"));
  std::string output;
  EXPECT_EQ(loopback_run_tests(tmp.root(), "DownloadRescanInside.*", &output), 0) << output;
  EXPECT_EQ(loopback_passed_count(output), 2) << output;
}

class DownloadRescanInside : public LibrarySession {
 protected:
  // The download, finished and not yet acknowledged.
  void finished_download() {
    ASSERT_TRUE(download_start(kUrl, kArriving, 0));
    for (int i = 0; i < 6000 && download_busy(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(download_status(nullptr, nullptr), kDownloadDone);
  }
  void copy_book(const char* fixture, const std::string& device_path) {
    fs::create_directories(fs::path(data.host(device_path)).parent_path());
    fs::copy_file(std::string(FOLIVEX_TEST_DIR) + "/fixtures/" + fixture, data.host(device_path));
  }
};

TEST_F(DownloadRescanInside, ThePaperCardOpensTheEditionItShowed) {
  LOOPBACK_INSIDE_OR_SKIP(folder);
  copy_book("library/paper.epub", "/mnt/us/documents/Morning Paper/2024-05-01.epub");
  copy_book("books/the-law.epub", "/mnt/us/documents/the-law.epub");
  library_rescan();
  const std::string edition = "/mnt/us/documents/Morning Paper/2024-05-01.epub";
  int64_t before = library_scan_find(edition.c_str());
  ASSERT_GE(before, 0);
  finished_download();
  app_state().screen = kScreenPaper;
  tap(300, 500);  // the card
  paper_screen();
  EXPECT_EQ(platform_test_remaining(), 0);
  EXPECT_NE(library_scan_find(edition.c_str()), before) << "the rescan moved the edition";
  EXPECT_EQ(download_status(nullptr, nullptr), kDownloadIdle);
  ASSERT_TRUE(reader_state().book_open);
  EXPECT_EQ(std::string(reader_state().book_path), edition);
}

TEST_F(DownloadRescanInside, TheSheetOpensTheBookItShowed) {
  LOOPBACK_INSIDE_OR_SKIP(folder);
  copy_book("books/the-law.epub", "/mnt/us/documents/the-law.epub");
  copy_book("books/pride-and-prejudice.epub", "/mnt/us/documents/pride-and-prejudice.epub");
  library_rescan();
  const std::string law = "/mnt/us/documents/the-law.epub";
  int64_t before = library_scan_find(law.c_str());
  ASSERT_GE(before, 0);
  finished_download();
  PresentedFrames frames;
  tap(500, kSheetButtonsTop + 60);  // Open
  library_book_sheet(static_cast<uint64_t>(before));
  EXPECT_EQ(platform_test_remaining(), 0);
  EXPECT_NE(library_scan_find(law.c_str()), before) << "the rescan moved the book";
  ASSERT_TRUE(reader_state().book_open);
  EXPECT_EQ(std::string(reader_state().book_path), law);
  ASSERT_FALSE(frames.frames().empty());
  EXPECT_TRUE(frame_shows_text(frames.frames().front(), "The Law", kStyleUiSemibold, 54, 380, 306));
}

}  // namespace
