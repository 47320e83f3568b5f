// The wait after a message: what ends it, what it hands to the shared
// handling meanwhile, and that a book dropped on the window while any of the
// program's messages waits is in the library afterwards.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "book/notes.h"
#include "book/scan.h"
#include "library/home.h"
#include "library/view.h"
#include "platform/device.h"
#include "reader/reader_session.h"
#include "ui/app_state.h"
#include "ui/toast.h"
#include "ui/wait.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kText = "Something happened.";

class MessageWait : public ReaderSession {
 public:
  using ReaderSession::data;
  using ReaderSession::open;
  using ReaderSession::pass;
  using ReaderSession::tap;

 protected:
  void SetUp() override {
    ReaderSession::SetUp();
    unsetenv("FOLIVEX_DOCS");
    scan_cache_reset();
    library_rescan();
  }
  void TearDown() override {
    scan_cache_reset();
    ReaderSession::TearDown();
  }
  // A book copied into the documents folder, as a drop leaves it before the
  // window queues its documents-changed event.
  void drop_book(const char* name) {
    fs::copy_file(reader_fixture_book(name), data.host(std::string("/mnt/us/documents/") + name));
  }
  static bool library_lists(const char* name) {
    const LibraryView& v = library_view();
    for (uint64_t k = 0; k < v.count; k++) {
      const char* path = library_scan_entries()[v.indexes[k]].path;
      size_t n = std::strlen(path), m = std::strlen(name);
      if (n >= m && std::strcmp(path + n - m, name) == 0) return true;
    }
    return false;
  }
};

TEST_F(MessageWait, GesturesAndTheTimeOutEndItOtherEventsAreHandledAndItStaysUp) {
  struct Case {
    const char* name;
    uint32_t input;
    EventCode want;
    double ends_at;  // fake-clock time when the wait returns
    bool full_redraw;
  };
  const Case cases[] = {
      {"tap", kInputTouchDown, kEventTap, 540, false},
      {"back", kInputBack, kEventTap, 500, false},
      {"time-out", kInputNone, kEventTimeout, 2000, false},
      {"theme", kInputThemeChanged, kEventTimeout, 2000, true},
      {"documents changed", kInputDocumentsChanged, kEventTimeout, 2000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform_test_begin();  // clock back at 0
    app_state().screen_presented = true;
    if (c.input == kInputTouchDown) {
      platform_test_script(500, kInputTouchDown, 300, 700);
      platform_test_script(540, kInputTouchUp, 300, 700);
    } else if (c.input != kInputNone) {
      platform_test_script(500, c.input, 0, 0);
    }
    EXPECT_EQ(ui_message_wait(kText, std::strlen(kText), 2000), c.want);
    EXPECT_NEAR(clock_ms(), c.ends_at, 2);
    EXPECT_EQ(app_state().screen_presented, !c.full_redraw);
    EXPECT_EQ(platform_test_remaining(), 0);
  }
  // The next wait is not cut short by the message's time-out.
  platform_test_begin();
  platform_test_script(9000, kInputTouchDown, 300, 700);
  platform_test_script(9040, kInputTouchUp, 300, 700);
  WaitResult r;
  EXPECT_EQ(event_code_handle(&r), kEventTap);
}

TEST_F(MessageWait, QuitSavesAndEnds) {
  platform_test_script(100, kInputQuit, 0, 0);
  EXPECT_EXIT(
      {
        reader_session_running() = false;  // this quit is the one asked for
        ui_message_wait(kText, std::strlen(kText), 2000);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(data.exists("/mnt/us/fv/state/settings.txt"));
}

// Each of the program's message waits, with a book dropped while it shows.
TEST_F(MessageWait, BookDroppedDuringEachMessageIsInTheLibraryAfterwards) {
  struct Kind {
    const char* name;
    void (*show)(MessageWait*);
  };
  const Kind kinds[] = {
      {"a book that cannot be opened",
       [](MessageWait*) {
         std::string bad = std::string(FOLIVEX_TEST_DIR) + "/fixtures/epub/not-a-zip.epub";
         reader_open_book(bad.data(), bad.size());
         EXPECT_EQ(reader_state().book_open, 0);
       }},
      {"the bookmark limit",
       [](MessageWait* t) {
         t->open("the-law.epub");
         for (uint32_t i = 0; i < kBookmarksMax; i++) bookmark_add(i + 1000, nullptr, kBookmarkWord);
         t->tap(1072 - 60, 60);  // the bookmark corner
         EXPECT_EQ(t->pass(), kEventTap);
         EXPECT_EQ(bookmark_count(), kBookmarksMax);
       }},
      {"the player's notice for an audiobook without chapters",
       [](MessageWait* t) {
         app_state().screen = kScreenHome;
         t->data.write("/mnt/us/documents/talk.mp3", "x");
         library_rescan();
         ui_state().filter = kFilterAudiobooks;
         library_view_rebuild();
         ASSERT_EQ(library_view().count, 1u);
         // Chapters (nothing has played: the notice), then the header.
         platform_test_script(500, kInputTouchDown, 200, 1050);
         platform_test_script(540, kInputTouchUp, 200, 1050);
         platform_test_script(4000, kInputTouchDown, 60, 150);
         platform_test_script(4040, kInputTouchUp, 60, 150);
         library_open_entry(library_view().indexes[0]);
         ui_state().filter = kFilterAll;
         library_view_rebuild();
         EXPECT_EQ(app_state().screen, kScreenHome);
       }},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    fs::remove(data.host("/mnt/us/documents/alice-in-wonderland.epub"));
    library_rescan();
    ASSERT_FALSE(library_lists("alice-in-wonderland.epub"));
    platform_test_begin();
    drop_book("alice-in-wonderland.epub");
    platform_test_script(1000, kInputDocumentsChanged, 0, 0);
    k.show(this);
    EXPECT_EQ(platform_test_remaining(), 0);
    EXPECT_TRUE(library_lists("alice-in-wonderland.epub"));
  }
}

}  // namespace
