// Downloads against the loopback HTTPS server (support/loopback.h): the
// worker's transfers, redirects, cancels and archives, and whole sessions
// of the free books screens from the hub to the book in the library. The
// outer test serves the fixtures and runs the inner tests in the network.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <thread>

#include "book/scan.h"
#include "display/framebuffer.h"
#include "library/view.h"
#include "reader/open.h"
#include "reader/reader_session.h"
#include "store/catalog.h"
#include "store/download.h"
#include "store/free_books.h"
#include "store/store_session.h"
#include "store/zip_audio.h"
#include "support/loopback.h"
#include "support/presented_frames.h"
#include "support/read_file.h"
#include "support/run_command.h"
#include "support/screen_png.h"
#include "support/temp_data_folder.h"
#include "support/temp_dir.h"
#include "ui/list_menu.h"
#include "ui/toast.h"
#include "ui/wait.h"

namespace fs = std::filesystem;

namespace {

const std::string kFixtures = std::string(FOLIVEX_TEST_DIR) + "/fixtures/";
const char kEpubUrl[] = "https://aleph.gutenberg.org/cache/epub/84/pg84-images.epub";
const char kZipUrl[] = "https://aleph.gutenberg.org/2/0/6/8/20687/20687-mp3.zip";
const char kBrokenZipUrl[] = "https://aleph.gutenberg.org/2/0/0/3/20038/20038-mp3.zip";

// The files the server holds under www/, by path.
const std::map<std::string, std::string> kServed = {
    {"cache/epub/84/pg84-images.epub", "books/alice-in-wonderland.epub"},
    {"2/0/6/8/20687/20687-mp3.zip", "zip/album-deflated.zip"},
    {"2/0/0/3/20038/20038-mp3.zip", "zip/corrupt-local.zip"},
};

// Until the download is no longer busy; its state (bounded, no timing asserted).
DownloadState wait_for_end() {
  for (int i = 0; i < 6000 && download_busy(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return download_status(nullptr, nullptr);
}

std::string served(const std::string& folder, const std::string& path) { return read_file(folder + "/www/" + path); }

std::string requests(const std::string& folder) { return read_file(folder + "/requests.log"); }

std::map<std::string, std::string> files_under(const std::string& folder) {
  std::map<std::string, std::string> files;
  if (!fs::exists(folder)) return files;
  for (const auto& e : fs::directory_iterator(folder)) files[e.path().filename().string()] = read_file(e.path().string());
  return files;
}

// Every file of the served album as unzip gives it, by its flat name: the
// MP3s and the files that come with them (all but the resource fork copy).
std::map<std::string, std::string> album_by_unzip(const std::string& zip) {
  std::map<std::string, std::string> want;
  for (const char* name : {"01 Opening.mp3", "02 Middle.mp3", "03 End.MP3", ".hidden.mp3", "readme.txt"}) {
    want[name] = run_output("unzip -p '" + zip + "' 'Album/" + std::string(name) + "'");
  }
  return want;
}

// No download left from an earlier test, none remembered as failed.
void download_reset() {
  download_cancel();
  wait_for_end();
  download_ack();
  zip_import_forget_failures();
}

class DownloadInside : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!loopback_folder()) GTEST_SKIP() << "runs inside the loopback network";
    folder = loopback_folder();
    download_reset();
  }
  void TearDown() override { download_reset(); }
  std::string folder;
  TempDataFolder data;
};

}  // namespace

// The outer test: the fixtures on the server, the inner tests in the network.
TEST(DownloadLoopback, RunsInsideTheLoopbackNetwork) {
  TempDir tmp("download");
  ASSERT_TRUE(tmp.created());
  for (const auto& [path, fixture] : kServed) {
    fs::create_directories(fs::path(tmp.path("www/" + path)).parent_path());
    fs::copy_file(kFixtures + fixture, tmp.path("www/" + path));
  }
  // 2 MB that the slow path serves in about three seconds.
  std::string big(2000000, 0);
  uint32_t x = 7;
  for (char& c : big) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  std::ofstream(tmp.path("www/big.bin"), std::ios::binary) << big;
  std::string output;
  EXPECT_EQ(loopback_run_tests(tmp.root(), "DownloadInside.*:FreeBooksInside.*", &output), 0) << output;
  EXPECT_EQ(loopback_passed_count(output), 14) << output;
}

// An EPUB arrives whole. The reader's own different file of that name
// stays as it is and the new one takes the next free name; the same book
// downloaded again is not kept twice.
TEST_F(DownloadInside, EpubArrivesWholeBesideTheReadersOwnFile) {
  data.write("/mnt/us/documents/Frankenstein.epub", "mine");
  std::string want = served(folder, "cache/epub/84/pg84-images.epub");
  ASSERT_TRUE(download_start(kEpubUrl, "/mnt/us/documents/Frankenstein.epub", want.size()));
  EXPECT_FALSE(download_start(kEpubUrl, "/mnt/us/documents/Other.epub", 1));  // one at a time
  ASSERT_EQ(wait_for_end(), kDownloadDone);
  uint64_t done = 0, total = 0;
  download_status(&done, &total);
  EXPECT_EQ(done, want.size());
  EXPECT_EQ(total, want.size());
  EXPECT_EQ(data.read("/mnt/us/documents/Frankenstein.epub"), "mine");
  EXPECT_TRUE(data.read("/mnt/us/documents/Frankenstein (2).epub") == want);
  EXPECT_FALSE(data.exists("/mnt/us/documents/Frankenstein.epub.part"));
  download_ack();
  EXPECT_EQ(download_status(nullptr, nullptr), kDownloadIdle);

  ASSERT_TRUE(download_start(kEpubUrl, "/mnt/us/documents/Frankenstein.epub", want.size()));
  ASSERT_EQ(wait_for_end(), kDownloadDone);
  download_ack();
  EXPECT_FALSE(data.exists("/mnt/us/documents/Frankenstein (3).epub"));
  EXPECT_FALSE(data.exists("/mnt/us/documents/Frankenstein.epub.part"));
  EXPECT_EQ(data.read("/mnt/us/documents/Frankenstein.epub"), "mine");
}

// A body that ends early with no length looks complete to HTTP: well short
// of the catalogue's size, or an archive without its directory, it fails
// and nothing is added. A body a little off the catalogue's rounded size
// is fine. Each failure is one line in the log, with the host and the
// reason and never the query.
TEST_F(DownloadInside, BodyCutShortWithoutALengthFailsAndIsLogged) {
  std::string epub = served(folder, "cache/epub/84/pg84-images.epub");
  struct Case {
    const char* url;
    const char* dest;
    uint64_t expected;
    DownloadState state;
    const char* logged;  // null: nothing
  } cases[] = {
      {"https://aleph.gutenberg.org/cut/big.bin?token=secret", "/mnt/us/documents/Cut.txt", 2000000, kDownloadFailed,
       "folivex: download from aleph.gutenberg.org failed: cut short: 1000000 of 2000000 bytes\n"},
      {"https://aleph.gutenberg.org/cut/cache/epub/84/pg84-images.epub", "/mnt/us/documents/Cut.epub", 0,
       kDownloadFailed, "folivex: download from aleph.gutenberg.org failed: no archive directory (cut short?)\n"},
      {"https://aleph.gutenberg.org/missing?token=secret", "/mnt/us/documents/Missing.epub", 0, kDownloadFailed,
       "folivex: download from aleph.gutenberg.org failed: HTTP 404\n"},
      {"https://aleph.gutenberg.org/hop/outside/x.epub?token=secret", "/mnt/us/documents/Outside.epub", 0,
       kDownloadFailed, "folivex: download from aleph.gutenberg.org failed: redirect refused (HTTP 302)\n"},
      {kEpubUrl, "/mnt/us/documents/Rounded.epub", epub.size() + epub.size() / 50, kDownloadDone, nullptr},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    ASSERT_TRUE(download_start(c.url, c.dest, c.expected)) << c.url;
    DownloadState state = wait_for_end();
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(state, c.state) << c.url;
    download_ack();
    EXPECT_EQ(data.exists(c.dest), c.state == kDownloadDone) << c.url;
    EXPECT_FALSE(data.exists(std::string(c.dest) + ".part")) << c.url;
    EXPECT_EQ(log, c.logged ? c.logged : "") << c.url;
  }
}

// Every hop meets the allow-list: a hop the program refuses ends the
// download failed and is never requested; allowed ones arrive.
TEST_F(DownloadInside, RedirectHopsMeetTheAllowList) {
  struct Case {
    const char* kind;
    DownloadState state;
    const char* never;  // a log line part that must not appear
  } cases[] = {
      {"same", kDownloadDone, nullptr},
      {"host", kDownloadDone, nullptr},
      {"http", kDownloadFailed, "80 aleph.gutenberg.org /cache/epub/84/pg84-images.epub?k=http"},
      {"port", kDownloadFailed, "8443 aleph.gutenberg.org /cache/epub/84/pg84-images.epub?k=port"},
      {"outside", kDownloadFailed, "other.folivex.test /cache/epub/84/pg84-images.epub?k=outside"},
      {"user", kDownloadFailed, "other.folivex.test /cache/epub/84/pg84-images.epub?k=user"},
      {"loop", kDownloadFailed, nullptr},
  };
  for (const Case& c : cases) {
    std::string url = std::string("https://aleph.gutenberg.org/hop/") + c.kind + "/cache/epub/84/pg84-images.epub?k=" + c.kind;
    std::string dest = std::string("/mnt/us/documents/") + c.kind + ".epub";
    ASSERT_TRUE(download_start(url.c_str(), dest.c_str(), 0)) << c.kind;
    EXPECT_EQ(wait_for_end(), c.state) << c.kind;
    download_ack();
    EXPECT_EQ(data.exists(dest), c.state == kDownloadDone) << c.kind;
    EXPECT_FALSE(data.exists(dest + ".part")) << c.kind;
    std::string log = requests(folder);
    if (c.never) {
      EXPECT_EQ(log.find(c.never), std::string::npos) << c.kind << "\n" << log;
    }
  }
  EXPECT_NE(requests(folder).find("443 www.gutenberg.org /cache/epub/84/pg84-images.epub?k=host"), std::string::npos);
}

// Failures keep the old file and leave no ".part": a missing file, a body
// cut short, a stalled transfer stopped by the user.
TEST_F(DownloadInside, FailuresAndCancelLeaveNothingBehind) {
  data.write("/mnt/us/documents/Kept.epub", "old");
  for (const char* url : {"https://aleph.gutenberg.org/missing", "https://aleph.gutenberg.org/short/big.bin"}) {
    ASSERT_TRUE(download_start(url, "/mnt/us/documents/Kept.epub", 0)) << url;
    EXPECT_EQ(wait_for_end(), kDownloadFailed) << url;
    download_ack();
    EXPECT_EQ(data.read("/mnt/us/documents/Kept.epub"), "old") << url;
    EXPECT_FALSE(data.exists("/mnt/us/documents/Kept.epub.part")) << url;
  }
  ASSERT_TRUE(download_start("https://aleph.gutenberg.org/stall", "/mnt/us/documents/Kept.epub", 0));
  std::string part = data.host("/mnt/us/documents/Kept.epub.part");
  for (int i = 0; i < 1000 && download_busy(); i++) {
    std::error_code ec;
    uintmax_t size = fs::file_size(part, ec);
    if (!ec && size >= 65536) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  uint64_t done = 0;
  EXPECT_EQ(download_status(&done, nullptr), kDownloadRunning);
  EXPECT_EQ(done, 65536u);
  download_cancel();
  EXPECT_EQ(wait_for_end(), kDownloadFailed);
  EXPECT_FALSE(fs::exists(part));
  EXPECT_EQ(data.read("/mnt/us/documents/Kept.epub"), "old");
}

// Start, cancel and acknowledge in quick turns: each ends failed, is made
// idle, and the next start is accepted; a download after them arrives.
TEST_F(DownloadInside, StartCancelAckInQuickTurns) {
  for (int i = 0; i < 12; i++) {
    ASSERT_TRUE(download_start("https://aleph.gutenberg.org/stall", "/mnt/us/documents/turn.epub", 0)) << i;
    if (i % 3 == 1) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    download_cancel();
    download_ack();  // too early for a running one: left alone
    EXPECT_EQ(wait_for_end(), kDownloadFailed) << i;
    download_ack();
    EXPECT_EQ(download_status(nullptr, nullptr), kDownloadIdle) << i;
    EXPECT_FALSE(data.exists("/mnt/us/documents/turn.epub.part")) << i;
  }
  ASSERT_TRUE(download_start(kEpubUrl, "/mnt/us/documents/turn.epub", 0));
  EXPECT_EQ(wait_for_end(), kDownloadDone);
}

// An audiobook archive becomes a folder of its files and goes; one whose
// unpacking fails stays under its name with nothing beside it, the
// unpacking's message says why, and the documents folder's import does not
// try it again.
TEST_F(DownloadInside, ArchivesUnpackIntoFolders) {
  std::string zip = folder + "/www/2/0/6/8/20687/20687-mp3.zip";
  ASSERT_TRUE(download_start(kZipUrl, "/mnt/us/documents/Pride and Prejudice.zip", fs::file_size(zip)));
  ASSERT_EQ(wait_for_end(), kDownloadDone);
  EXPECT_EQ(files_under(data.host("/mnt/us/documents/Pride and Prejudice")), album_by_unzip(zip));
  EXPECT_FALSE(data.exists("/mnt/us/documents/Pride and Prejudice.zip"));
  EXPECT_FALSE(data.exists("/mnt/us/documents/Pride and Prejudice.zip.part"));
  download_ack();

  ASSERT_TRUE(download_start(kBrokenZipUrl, "/mnt/us/documents/Frankenstein.zip", 0));
  ASSERT_EQ(wait_for_end(), kDownloadFailed);
  download_ack();
  EXPECT_TRUE(data.read("/mnt/us/documents/Frankenstein.zip") == served(folder, "2/0/0/3/20038/20038-mp3.zip"));
  EXPECT_FALSE(data.exists("/mnt/us/documents/Frankenstein"));
  char message[kZipMessageSize];
  ASSERT_TRUE(zip_take_message(message, sizeof message));
  EXPECT_STREQ(message,
               "\"Frankenstein.zip\" was not unpacked: the archive is damaged. It stays in the documents folder.");
  EXPECT_EQ(zip_import_folder("/mnt/us/documents"), 0);
  EXPECT_FALSE(data.exists("/mnt/us/documents/Frankenstein"));

  // The same audiobook again: the reader's folder of that name stays as it
  // is, the new one takes a free name, and a file of the archive's name is
  // never replaced.
  data.write("/mnt/us/documents/Pride and Prejudice/01 Opening.mp3", "the reader's own");
  ASSERT_TRUE(download_start(kZipUrl, "/mnt/us/documents/Pride and Prejudice.zip", fs::file_size(zip)));
  ASSERT_EQ(wait_for_end(), kDownloadDone);
  download_ack();
  EXPECT_EQ(data.read("/mnt/us/documents/Pride and Prejudice/01 Opening.mp3"), "the reader's own");
  EXPECT_EQ(files_under(data.host("/mnt/us/documents/Pride and Prejudice (2)")), album_by_unzip(zip));
  ASSERT_TRUE(download_start(kBrokenZipUrl, "/mnt/us/documents/Frankenstein.zip", 0));
  ASSERT_EQ(wait_for_end(), kDownloadFailed);
  download_ack();
  EXPECT_TRUE(data.read("/mnt/us/documents/Frankenstein (2).zip") == served(folder, "2/0/0/3/20038/20038-mp3.zip"));
  ASSERT_TRUE(zip_take_message(message, sizeof message));
  EXPECT_STREQ(message,
               "\"Frankenstein (2).zip\" was not unpacked: the archive is damaged. It stays in the documents folder.");
}

namespace {

// Sessions of the free books screens on the test platform, with a fresh
// library over the test's documents folder. Taps are placed on the fake
// clock by the test; the progress screen spins through its 2 s polls on
// that clock while the real download runs, so the tap that follows a
// download is put far ahead of everything else.
class FreeBooksInside : public StoreSession {
 protected:
  void SetUp() override {
    if (!loopback_folder()) GTEST_SKIP() << "runs inside the loopback network";
    folder = loopback_folder();
    StoreSession::SetUp();
    download_reset();
  }
  void TearDown() override {
    if (!loopback_folder()) return;
    StoreSession::TearDown();
    download_reset();
  }
  // After a download: far ahead on the fake clock.
  void back_after_download() { tap_at(script_time() + 1e9, 62, 168); }

  std::string folder;
};

}  // namespace

// From the hub to the audiobook in the library: the publisher's
// audiobooks, "Pride and Prejudice", "Download", the progress screen until
// "Added to your library". The MP3s equal unzip's, the ZIP is gone, the
// library lists the book. The same ZIP dropped on the window gives the same
// folder; a failing one is kept.
TEST_F(FreeBooksInside, AudiobookFromTheHubToTheLibrary) {
  row(1);   // Project Gutenberg audiobooks
  row(1);   // Pride and Prejudice (one format: no format menu)
  confirm();  // "Download"
  back_after_download();  // the list
  back();                 // the hub
  free_books_screen();
  EXPECT_EQ(platform_test_remaining(), 0);
  EXPECT_EQ(download_status(nullptr, nullptr), kDownloadIdle);  // the progress screen acknowledged it
  std::string zip = folder + "/www/2/0/6/8/20687/20687-mp3.zip";
  std::map<std::string, std::string> want = album_by_unzip(zip);
  EXPECT_EQ(files_under(data.host("/mnt/us/documents/Pride and Prejudice")), want);
  EXPECT_FALSE(data.exists("/mnt/us/documents/Pride and Prejudice.zip"));
  // The ZIP is gone, so what the library lists under this name is the folder.
  EXPECT_TRUE(library_has("/documents/Pride and Prejudice"));

  // The same archive dropped on the window: the documents-changed road.
  fs::remove_all(data.host("/mnt/us/documents/Pride and Prejudice"));
  fs::copy_file(zip, data.host("/mnt/us/documents/Pride and Prejudice.zip"));
  fs::copy_file(kFixtures + "zip/corrupt-local.zip", data.host("/mnt/us/documents/Broken.zip"));
  WaitResult dropped{};
  dropped.code = kEventDocumentsChanged;
  EXPECT_EQ(event_code_apply(&dropped), kEventHandled);
  EXPECT_NE(download_status(nullptr, nullptr), kDownloadIdle);  // on the worker: the window answers
  EXPECT_EQ(wait_for_end(), kDownloadDone);
  while (download_import_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  download_ack();
  library_rescan();
  char message[kZipMessageSize];  // what the next wait says
  ASSERT_TRUE(zip_take_message(message, sizeof message));
  EXPECT_STREQ(message, "\"Broken.zip\" was not unpacked: the archive is damaged. It stays in the documents folder.");
  EXPECT_EQ(files_under(data.host("/mnt/us/documents/Pride and Prejudice")), want);
  EXPECT_FALSE(data.exists("/mnt/us/documents/Pride and Prejudice.zip"));
  EXPECT_TRUE(data.exists("/mnt/us/documents/Broken.zip"));
  EXPECT_TRUE(library_has("/documents/Pride and Prejudice"));
}

// An audiobook whose archive arrives whole but cannot be unpacked: the
// progress screen says why, not that nothing was added, and the archive
// stays with nothing beside it.
TEST_F(FreeBooksInside, AnArchiveThatCannotBeUnpackedSaysWhy) {
  data.write(kCatalogPath,
             "gutenberg\taudio\tBroken Talk\tSomeone\tzip\t5383\thttps://aleph.gutenberg.org/2/0/0/3/20038/20038-mp3.zip\n");
  row(1);     // Project Gutenberg audiobooks
  row(0);     // Broken Talk
  confirm();  // "Download"
  back_after_download();  // the list
  back();                 // the hub
  free_books_screen();
  EXPECT_EQ(platform_test_remaining(), 0);
  EXPECT_EQ(download_status(nullptr, nullptr), kDownloadIdle);
  EXPECT_STREQ(ui_toast_last_text(),
               "\"Broken Talk.zip\" was not unpacked: the archive is damaged. It stays in the documents folder.");
  EXPECT_TRUE(data.read("/mnt/us/documents/Broken Talk.zip") == served(folder, "2/0/0/3/20038/20038-mp3.zip"));
  EXPECT_FALSE(data.exists("/mnt/us/documents/Broken Talk"));
}

// An EPUB title arrives as "<title>.epub" and opens.
TEST_F(FreeBooksInside, EpubTitleArrivesAndOpens) {
  row(0);     // Project Gutenberg books
  row(0);     // Frankenstein; Or, The Modern Prometheus
  confirm();  // "Download"
  back_after_download();
  back();
  free_books_screen();
  EXPECT_EQ(platform_test_remaining(), 0);
  const std::string path = "/mnt/us/documents/Frankenstein; Or, The Modern Prometheus.epub";
  ASSERT_TRUE(data.exists(path));
  EXPECT_TRUE(data.read(path) == served(folder, "cache/epub/84/pg84-images.epub"));
  EXPECT_TRUE(library_has("Frankenstein; Or, The Modern Prometheus.epub"));
  reader_open_book(path.c_str(), path.size());
  EXPECT_EQ(reader_state().book_open, 1);
}

// Back on the progress screen keeps the download; the hub then shows its
// percentage, and its download row opens the progress screen again, which
// sees it to the end.
TEST_F(FreeBooksInside, BackKeepsTheDownloadAndTheHubShowsIt) {
  data.write(kCatalogPath, "gutenberg\tbook\tSlow Book\tSomeone\ttxt\t2000000\thttps://aleph.gutenberg.org/slow/big.bin\n");
  row(0);     // Project Gutenberg books
  row(0);     // Slow Book
  confirm();  // "Download"
  back();     // leave the progress screen
  back();     // the list
  back();     // the hub
  free_books_screen();
  EXPECT_EQ(download_status(nullptr, nullptr), kDownloadRunning);
  // Rows: the publisher's books and audiobooks, "Update the lists", the download.
  std::string hub = frame_text(226 + 3 * 140, 226 + 4 * 140);
  EXPECT_TRUE(std::regex_search(hub, std::regex("Download.*[0-9]+%"))) << hub;

  row(3);  // the download row: the progress screen to the end
  back_after_download();
  free_books_screen();
  EXPECT_EQ(download_status(nullptr, nullptr), kDownloadIdle);
  EXPECT_TRUE(data.read("/mnt/us/documents/Slow Book.txt") == served(folder, "big.bin"));
}

// A download that fails while the reader is on another screen (the hub,
// here) is told at that screen's next wait, once; one the user stopped is
// not told at all.
TEST_F(FreeBooksInside, ABackgroundFailureIsToldOnceAtTheNextWait) {
  const char* kFailed = "The download did not complete. Nothing was added.";
  ASSERT_TRUE(download_start("https://aleph.gutenberg.org/missing", "/mnt/us/documents/Gone.epub", 0));
  ASSERT_EQ(wait_for_end(), kDownloadFailed);
  PresentedFrames frames;
  tap(500, 700);  // ends the message's wait
  back();         // leaves the hub
  free_books_screen();
  EXPECT_EQ(platform_test_remaining(), 0);
  EXPECT_EQ(frames_with_toast(frames.frames(), kFailed).size(), 1u);
  EXPECT_EQ(download_status(nullptr, nullptr), kDownloadIdle);
  frames.clear();
  back();
  free_books_screen();
  EXPECT_TRUE(frames_with_toast(frames.frames(), kFailed).empty()) << "once";

  ASSERT_TRUE(download_start("https://aleph.gutenberg.org/stall", "/mnt/us/documents/Stopped.epub", 0));
  download_cancel();
  ASSERT_EQ(wait_for_end(), kDownloadFailed);
  back();
  free_books_screen();
  EXPECT_TRUE(frames_with_toast(frames.frames(), kFailed).empty()) << "stopped by the user";
  EXPECT_EQ(platform_test_remaining(), 0);
}

// "Update the lists" against a stalled server: the window answers and Back
// stops it; the lists stay as they were and nothing is left behind.
TEST_F(FreeBooksInside, UpdateTheListsStopsOnBack) {
  fs::create_directories(folder + "/www/catalog");
  std::ofstream(folder + "/www/catalog/free.tsv.stall") << "";
  const std::string before = "gutenberg\tbook\tOld\tA\tepub\t1\thttps://aleph.gutenberg.org/1.epub\n";
  data.write(kCatalogPath, before);
  PresentedFrames frames;
  row(2);     // Update the lists
  confirm();  // "Fetch"
  pause(3000);
  back();     // stops the fetch
  back();     // leaves the hub
  free_books_screen();
  fs::remove(folder + "/www/catalog/free.tsv.stall");
  EXPECT_EQ(platform_test_remaining(), 0);
  EXPECT_EQ(data.read(kCatalogPath), before);
  EXPECT_FALSE(data.exists(kCatalogNewPath));
  EXPECT_FALSE(data.exists(std::string(kCatalogNewPath) + ".part"));
  EXPECT_FALSE(download_busy());
  // Stopped by the user, not waited out: no word of a list not found.
  EXPECT_TRUE(frames_with_toast(frames.frames(), "No newer list is available right now. The lists stay as they are.").empty());
}

// A list longer than is read: the row cut at the limit is dropped, the
// rows kept are whole, and the toast says how many were left out.
TEST_F(FreeBooksInside, UpdateTheListsDropsTheCutRowAndSaysWhatWasLeftOut) {
  fs::create_directories(folder + "/www/catalog");
  std::string list;
  int served_rows = 0;
  while (list.size() < kCatalogFileMax + 50000) {
    char line[200];
    std::snprintf(line, sizeof line, "gutenberg\tbook\tTitle number %06d\tAuthor\tepub\t1\thttps://aleph.gutenberg.org/%d.epub\n",
                  served_rows, served_rows);
    list += line;
    served_rows++;
  }
  std::ofstream(folder + "/www/catalog/free.tsv", std::ios::binary | std::ios::trunc) << list;
  PresentedFrames frames;
  row(2);     // Update the lists
  confirm();  // "Fetch"
  back_after_download();
  free_books_screen();
  EXPECT_EQ(platform_test_remaining(), 0);
  std::string kept = data.read(kCatalogPath);
  ASSERT_FALSE(kept.empty());
  EXPECT_LE(kept.size(), kCatalogFileMax);
  EXPECT_EQ(kept.back(), '\n') << "no cut-off row";
  EXPECT_EQ(list.compare(0, kept.size(), kept), 0);
  char toast[200];
  std::snprintf(toast, sizeof toast, "The lists are up to date: %d files. %d more on the list were left out.",
                int(kCatalogMaxRows), served_rows - int(kCatalogMaxRows));
  bool shown = false;
  for (const PresentedFrame& f : frames.frames()) {
    std::string text = ocr_frame(f, 0, kH - 400, kW, kH, data.root() + "/ocr.png");
    if (text.find("left out") != std::string::npos) {
      shown = true;
      EXPECT_NE(text.find(std::to_string(served_rows - int(kCatalogMaxRows))), std::string::npos) << text;
    }
  }
  EXPECT_TRUE(shown) << toast;
}

// "Update the lists": a newer list replaces "catalog.tsv" byte for byte; a
// list without a usable row, or none at all, leaves it as it was.
TEST_F(FreeBooksInside, UpdateTheListsReplacesOnlyWithAUsableList) {
  fs::create_directories(folder + "/www/catalog");
  const std::string newer =
      "# newer\ngutenberg\tbook\tOne\tA\tepub\t1\thttps://aleph.gutenberg.org/1.epub\r\n"
      "gutenberg\tbook\tTwo\tB\tepub\t2\thttps://aleph.gutenberg.org/2.epub\n";
  struct Case {
    const char* served;  // null: no list on the server
    std::string catalog;
    const char* toast;
  } cases[] = {
      {newer.c_str(), newer, "The lists are up to date: 2 files."},
      {"gutenberg\tbook\tBad\tA\tepub\t1\thttp://aleph.gutenberg.org/1.epub\n", newer,
       "No newer list is available right now. The lists stay as they are."},
      {nullptr, newer,
       "The list could not be fetched: catalog.velloran.example has no list to give. The lists stay as they are."},
  };
  for (const Case& c : cases) {
    if (c.served) {
      std::ofstream(folder + "/www/catalog/free.tsv", std::ios::binary | std::ios::trunc) << c.served;
    } else {
      fs::remove(folder + "/www/catalog/free.tsv");
    }
    PresentedFrames frames;
    row(2);     // Update the lists
    confirm();  // "Fetch"
    back_after_download();  // the toast waits out its time, then Back
    free_books_screen();
    EXPECT_EQ(platform_test_remaining(), 0);
    EXPECT_FALSE(frames_with_toast(frames.frames(), c.toast).empty()) << c.toast;
    EXPECT_EQ(data.read(kCatalogPath), c.catalog) << (c.served ? c.served : "(none)");
    EXPECT_FALSE(data.exists(kCatalogNewPath));
    EXPECT_EQ(download_status(nullptr, nullptr), kDownloadIdle);
  }
  std::string hub = frame_text(226, 226 + 140);
  EXPECT_TRUE(std::regex_search(hub, std::regex("Project Gutenberg books.*2"))) << hub;
  EXPECT_NE(requests(folder).find("443 catalog.velloran.example /catalog/free.tsv"), std::string::npos);
}

// "Update the lists" where the list cannot be had: in a network of its own
// where no name resolves (as on a computer that is offline), then where the
// catalogue host's name resolves to a machine that answers nothing. The
// message says so in plain words instead of "No newer list", and the lists
// stay as they were. Nothing leaves the machine.
namespace {
const char* offline_folder() { return std::getenv("FOLIVEX_OFFLINE_DIR"); }
}  // namespace

TEST(FreeBooksOffline, RunsInANetworkOfItsOwn) {
  TempDir tmp("offline");
  ASSERT_TRUE(tmp.created());
  std::string output;
  std::string command = "unshare -rmn sh -c 'ip link set lo up && echo \"127.0.0.1 localhost\" > \"$0/hosts\" && "
                        "mount --bind \"$0/hosts\" /etc/hosts && FOLIVEX_OFFLINE_DIR=\"$0\" \"$1\" "
                        "--gtest_filter=FreeBooksOfflineInside.*' '" +
                        tmp.root() + "' '" + self_path() + "'";
  EXPECT_EQ(run_bounded(command, 240, &output), 0) << output;
  EXPECT_EQ(loopback_passed_count(output), 1) << output;
}

class FreeBooksOfflineInside : public StoreSession {
 protected:
  void SetUp() override {
    if (!offline_folder()) GTEST_SKIP() << "runs inside a network of its own";
    StoreSession::SetUp();
    download_reset();
  }
  void TearDown() override {
    if (!offline_folder()) return;
    StoreSession::TearDown();
    download_reset();
  }
};

TEST_F(FreeBooksOfflineInside, AFailedFetchSaysWhyInPlainWords) {
  const std::string before = "gutenberg\tbook\tOld\tA\tepub\t1\thttps://aleph.gutenberg.org/1.epub\n";
  data.write(kCatalogPath, before);
  struct Case {
    const char* hosts;
    const char* toast;
  } cases[] = {
      {"127.0.0.1 localhost\n",
       "The list could not be fetched: catalog.velloran.example could not be found. Is this computer online? The "
       "lists stay as they are."},
      {"127.0.0.1 localhost catalog.velloran.example\n",
       "The list could not be fetched: catalog.velloran.example did not answer. The lists stay as they are."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hosts);
    std::ofstream(std::string(offline_folder()) + "/hosts", std::ios::trunc) << c.hosts;
    PresentedFrames frames;
    row(2);     // Update the lists
    confirm();  // "Fetch"
    tap_at(script_time() + 1e9, 62, 168);  // after the toast
    free_books_screen();
    EXPECT_EQ(platform_test_remaining(), 0);
    EXPECT_FALSE(frames_with_toast(frames.frames(), c.toast).empty()) << c.toast;
    EXPECT_TRUE(frames_with_toast(frames.frames(), "No newer list is available right now. The lists stay as they are.")
                    .empty());
    EXPECT_EQ(data.read(kCatalogPath), before);
    EXPECT_FALSE(data.exists(kCatalogNewPath));
    EXPECT_EQ(download_status(nullptr, nullptr), kDownloadIdle);
  }
}
