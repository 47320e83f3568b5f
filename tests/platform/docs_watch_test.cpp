// The documents-folder watch on the fake clock: a book copied into a
// sub-folder makes one "documents changed" event once the folder has been
// quiet; the program's temporary names and hidden files make none; a folder
// that goes away is watched again when it is back.
#include "platform/linux/docs_watch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/device.h"
#include "platform/platform.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

class DocsWatch : public ::testing::Test {
 protected:
  void SetUp() override {
    platform_test_begin();
    ASSERT_TRUE(docs.created());
    ASSERT_TRUE(docs_watch_start(docs.root().c_str()));
  }
  void TearDown() override {
    docs_watch_stop();
    platform_test_end();
  }
  void write(const std::string& rel, const std::string& bytes = "book") {
    fs::create_directories(fs::path(docs.path(rel)).parent_path());
    std::ofstream(docs.path(rel), std::ios::binary) << bytes;
  }
  // Steps the watch until ms of fake time have passed; the events it pushed.
  int events_within(double ms) {
    double end = clock_ms() + ms;
    for (;;) {
      int wait = docs_watch_step();
      double now = clock_ms();
      if (wait < 0 || now + wait > end) break;
      platform_test_advance(wait);
    }
    platform_test_advance(end - clock_ms());
    docs_watch_step();
    int count = 0;
    uint32_t x, y;
    while (platform_event_pending()) count += platform_wait_event(0, &x, &y) == kInputDocumentsChanged;
    return count;
  }

  TempDir docs{"watch"};
};

TEST_F(DocsWatch, ACopyIntoASubFolderIsOneEventOnceQuiet) {
  EXPECT_EQ(events_within(1000), 0) << "nothing happened";
  write("New/Deeper/book.epub");
  EXPECT_EQ(docs_watch_step(), kDocsWatchQuietMs);
  EXPECT_EQ(events_within(kDocsWatchQuietMs - 1), 0) << "not yet quiet";
  EXPECT_EQ(events_within(1), 1);
  // The new sub-folders are watched too.
  write("New/Deeper/second.epub");
  write("New/third.epub");
  EXPECT_EQ(events_within(1000), 1) << "two copies close together: one event";
  fs::remove(docs.path("New/third.epub"));
  EXPECT_EQ(events_within(1000), 1) << "a book taken away";
}

TEST_F(DocsWatch, TemporaryNamesAndHiddenFilesAreNoChange) {
  write("book.epub.part", "half a download");
  write(".import-x1y2z3", "half an import");
  write("Sub/.hidden");
  EXPECT_EQ(events_within(1000), 1) << "only the new folder";
  write("Sub/.hidden", "again");
  write("state.tmp");
  EXPECT_EQ(events_within(1000), 0);
  // The download's last step, a rename to the real name, is one.
  fs::rename(docs.path("book.epub.part"), docs.path("book.epub"));
  EXPECT_EQ(events_within(1000), 1);
}

TEST_F(DocsWatch, AFolderThatGoesAwayIsWatchedAgainWhenBack) {
  fs::remove_all(docs.root());
  EXPECT_EQ(events_within(1000), 1) << "its going is a change";
  fs::create_directories(docs.root());
  EXPECT_EQ(events_within(kDocsWatchRetryMs + kDocsWatchQuietMs + 10), 1) << "its coming back";
  write("book.epub");
  EXPECT_EQ(events_within(1000), 1);
}

}  // namespace
