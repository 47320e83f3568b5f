// Files from the desktop ("--open FILE", and a second start handing its file
// to this copy): inside the documents folder they open under the library's
// path and resume there; outside they are imported first, as a drop is.
#include "app/desktop_open.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "book/position.h"
#include "book/scan.h"
#include "display/framebuffer.h"
#include "library/view.h"
#include "platform/device.h"
#include "platform/linux/host.h"
#include "reader/reader_session.h"
#include "store/download.h"
#include "support/temp_dir.h"
#include "ui/wait.h"

namespace fs = std::filesystem;

namespace {

class DesktopOpen : public ReaderSession {
 protected:
  void SetUp() override {
    ReaderSession::SetUp();
    unsetenv("FOLIVEX_DOCS");
    ASSERT_TRUE(host_prepare_data_folder(data.root().c_str()));
    scan_cache_reset();
    ASSERT_TRUE(outside.created());
  }
  void TearDown() override {
    unsetenv("FOLIVEX_DOCS");
    scan_cache_reset();
    ReaderSession::TearDown();
  }
  std::string put(const std::string& folder, const char* name, const char* fixture) {
    fs::create_directories(folder);
    std::string path = folder + "/" + name;
    fs::copy_file(reader_fixture_book(fixture), path);
    return path;
  }
  static std::string open_path() { return reader_state().book_path; }
  static bool listed(const std::string& path) {
    for (uint64_t i = 0; i < library_scan_count(); i++)
      if (path == library_scan_entries()[i].path) return true;
    return false;
  }

  TempDir outside{"desktop"};
};

TEST_F(DesktopOpen, InsideTheDocumentsFolderOpensUnderTheLibrarysPathAndResumes) {
  std::string host = put(data.root() + "/documents/Classics", "law.epub", "the-law.epub");
  const char* device = "/mnt/us/documents/Classics/law.epub";
  open("the-law.epub");  // to learn a page's first word
  uint64_t word = reader_page_first_word(7);
  reader_state().book_open = 0;
  ASSERT_TRUE(position_save(device, word, settings().font));

  // Through a path with ".." in it, as file managers sometimes hand them.
  app_desktop_open((data.root() + "/documents/Classics/../Classics/law.epub").c_str());
  ASSERT_EQ(reader_state().book_open, 1);
  EXPECT_EQ(open_path(), device);
  EXPECT_EQ(page(), 7u) << "the saved place";
  EXPECT_TRUE(fs::exists(host));
  EXPECT_FALSE(fs::exists(data.root() + "/documents/law.epub")) << "nothing imported";
}

TEST_F(DesktopOpen, OutsideItIsImportedFirstThenTheCopyOpens) {
  std::string book = put(outside.root(), "law.epub", "the-law.epub");
  app_desktop_open(book.c_str());
  ASSERT_EQ(reader_state().book_open, 1);
  EXPECT_EQ(open_path(), "/mnt/us/documents/law.epub");
  EXPECT_TRUE(listed("/mnt/us/documents/law.epub"));

  // Again: the copy already there has the same bytes, so it is the one.
  reader_state().book_open = 0;
  app_desktop_open(book.c_str());
  EXPECT_EQ(open_path(), "/mnt/us/documents/law.epub");

  // Another book of the same name is not put over it: it opens where it is.
  reader_state().book_open = 0;
  std::string other = put(outside.root() + "/other", "law.epub", "alice-in-wonderland.epub");
  app_desktop_open(other.c_str());
  ASSERT_EQ(reader_state().book_open, 1);
  EXPECT_TRUE(fs::equivalent(open_path(), other)) << open_path();
  EXPECT_NE(fs::file_size(data.root() + "/documents/law.epub"), fs::file_size(other));
}

TEST_F(DesktopOpen, ImportsGoToTheDocumentsFolderInForce) {
  TempDir docs("desktop-docs");
  setenv("FOLIVEX_DOCS", docs.root().c_str(), 1);
  std::string book = put(outside.root(), "law.epub", "the-law.epub");
  app_desktop_open(book.c_str());
  ASSERT_EQ(reader_state().book_open, 1);
  EXPECT_TRUE(fs::exists(docs.path("law.epub")));
  EXPECT_FALSE(fs::exists(data.root() + "/documents/law.epub"));
  EXPECT_EQ(open_path(), std::string(library_documents_folder()) + "/law.epub");
  EXPECT_TRUE(listed(open_path()));
}

// An audiobook archive handed over is brought in and unpacked on the
// download worker, not opened as a book.
TEST_F(DesktopOpen, AnAudiobookArchiveIsUnpackedNotOpened) {
  std::string zip = outside.path("Talk.zip");
  fs::copy_file(std::string(FOLIVEX_TEST_DIR) + "/fixtures/zip/mixed.zip", zip);
  app_desktop_open(zip.c_str());
  EXPECT_EQ(reader_state().book_open, 0);
  for (int i = 0; i < 6000 && download_import_running(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(download_status(nullptr, nullptr), kDownloadDone);
  download_ack();
  EXPECT_TRUE(fs::exists(data.root() + "/documents/Talk/booklet.pdf"));
  EXPECT_FALSE(fs::exists(data.root() + "/documents/Talk.zip"));
  EXPECT_TRUE(fs::exists(zip)) << "the original stays where it was";
}

// A second start hands its file over through the input queue: the main loop's
// wait takes it at once (the library has it), its next pass opens it.
TEST_F(DesktopOpen, RequestsFromTheQueueAreImportedAtOnceAndOpenedByTheMainLoop) {
  std::string book = put(outside.root(), "law.epub", "the-law.epub");
  platform_push_open_request(book.c_str());
  WaitResult r;
  app_state().main_wait = true;
  EXPECT_EQ(event_code_handle(&r), kEventHandled);
  app_state().main_wait = false;
  EXPECT_TRUE(fs::exists(data.root() + "/documents/law.epub"));
  EXPECT_TRUE(listed("/mnt/us/documents/law.epub"));
  EXPECT_EQ(reader_state().book_open, 0);
  app_desktop_open_pending();
  ASSERT_EQ(reader_state().book_open, 1);
  EXPECT_EQ(open_path(), "/mnt/us/documents/law.epub");
  EXPECT_EQ(app_state().screen, kScreenReader);
}

// A book asked for from outside while a screen over the page is up opens
// at once, as it does from the library and the page: every screen on the way
// steps back as Back makes it (the late Back presses are what a user had
// to give before). Each route ends on one screen;
// the request arrives at its first present.
struct OpenWhileUp {
  static constexpr int kLateBacks = 6;
  static inline std::string book;
  static inline bool pushed = false;
  static void on_present(bool) {
    if (pushed || platform_test_remaining() != kLateBacks) return;
    pushed = true;
    platform_push_open_request(book.c_str());
  }
};

TEST_F(DesktopOpen, ABookAskedForOverAnyScreenOpensAtOnce) {
  constexpr int kW = 1072;
  const int column = kW / 6;
  struct Route {
    const char* screen;
    std::vector<std::pair<int, int>> taps;  // after the tap that shows the top bar
    const char* typed;                      // then typed and entered, when not null
  };
  const Route routes[] = {
      {"search results", {{4 * column + 60, 150}}, "law"},
      {"text options", {{3 * column + 60, 150}}, nullptr},
      {"navigation panel", {{2 * column + 60, 150}}, nullptr},
      {"Book menu", {{5 * column + 60, 150}}, nullptr},
      {"Quick settings", {{kW / 2, 40}}, nullptr},
      {"Settings", {{kW / 2, 40}, {300, 226 + 140 + 70}}, nullptr},
  };
  OpenWhileUp::book = put(outside.root(), "alice.epub", "alice-in-wonderland.epub");
  double late = 0;
  for (const Route& route : routes) {
    SCOPED_TRACE(route.screen);
    late += 1e6;  // well after the route's own inputs
    platform_test_end();
    platform_test_begin();
    open("the-law.epub");
    app_state().screen = kScreenReader;
    tap(kW / 2, 40);
    for (auto [x, y] : route.taps) tap(x, y);
    if (route.typed) {
      type_text(route.typed);
      key_press(kKeyEnter);
    }
    for (int i = 0; i < OpenWhileUp::kLateBacks; i++) platform_test_script(late + 100 * i, kInputBack, 0, 0);
    OpenWhileUp::pushed = false;
    display_test_observe_presents(OpenWhileUp::on_present);
    pass();
    display_test_observe_presents(nullptr);
    ASSERT_TRUE(OpenWhileUp::pushed);
    EXPECT_EQ(platform_test_remaining(), OpenWhileUp::kLateBacks) << "the user had to leave the screen";
    EXPECT_LT(clock_ms(), late);
    app_desktop_open_pending();
    EXPECT_EQ(open_path(), "/mnt/us/documents/alice.epub");
    EXPECT_EQ(app_state().screen, kScreenReader);
  }
}

}  // namespace
