// The background download: the URL allow-list, what a start refuses, and
// the record's states. Transfers themselves run in the loopback network
// (download_loopback_test.cpp).
#include "store/download.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "store/hosts.h"
#include "support/temp_data_folder.h"

TEST(DownloadUrl, OnlyTheFiveHostsOverHttps) {
  struct Case {
    std::string url;
    bool allowed;
  } cases[] = {
      {"https://catalog.velloran.example/catalog/free.tsv", true},
      {"https://velloran.example/files/a.epub", true},
      {"https://www.velloran.example/", true},
      {"https://www.gutenberg.org/ebooks/84", true},
      {"https://aleph.gutenberg.org/cache/epub/84/pg84-images.epub", true},
      {"https://ALEPH.Gutenberg.ORG/x", true},
      {"https://aleph.gutenberg.org", true},
      {"https://aleph.gutenberg.org:443/x", true},
      {"https://aleph.gutenberg.org?x=1", true},
      {"https://aleph.gutenberg.org#top", true},
      {"https://aleph.gutenberg.org/a@b", true},  // '@' in the path is not user information
      {"http://aleph.gutenberg.org/x", false},
      {"HTTPS://aleph.gutenberg.org/x", false},
      {"https://aleph.gutenberg.org/a b", false},
      {"https://aleph.gutenberg.org/a'b", false},
      {"https://aleph.gutenberg.org/a\"b", false},
      {"https://aleph.gutenberg.org/a\\b", false},
      {"https://aleph.gutenberg.org/a\tb", false},
      {"https://aleph.gutenberg.org/a\x7f", false},
      {"https://aleph.gutenberg.org:8443/x", false},
      {"https://aleph.gutenberg.org:/x", false},
      {"https://aleph.gutenberg.org:0443/x", false},
      {"https://user@aleph.gutenberg.org/x", false},
      {"https://aleph.gutenberg.org:x@other.folivex.test/x", false},
      {"https://aleph.gutenberg.org@other.folivex.test/", false},
      {"https://other.folivex.test/x", false},
      {"https://pay.velloran.example/i/1", false},
      {"https://aleph.gutenberg.org.other.test/x", false},
      {"https://aleph.gutenberg.org./x", false},
      {"https://gutenberg.org/x", false},
      {"https:///x", false},
      {"https://", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(download_url_allowed(c.url.c_str()), c.allowed) << c.url;
  EXPECT_FALSE(download_url_allowed(nullptr));
}

class DownloadRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    download_cancel();
    download_ack();
  }
  void TearDown() override {
    download_cancel();
    download_ack();
  }
  TempDataFolder data;
};

// A refused start returns false and leaves the record as it was; nothing
// starts (the state stays idle), so no transfer is tried.
TEST_F(DownloadRecord, StartRefusesBadUrlsAndDestinations) {
  const std::string url = "https://aleph.gutenberg.org/x.epub";
  struct Case {
    std::string url;
    std::string dest;
  } cases[] = {
      {"http://aleph.gutenberg.org/x.epub", "/mnt/us/documents/x.epub"},
      {"https://aleph.gutenberg.org/" + std::string(996, 'p'), "/mnt/us/documents/x.epub"},  // 1024 bytes
      {url, "/mnt/us/x.epub"},
      {url, "/mnt/us/documentsx/x.epub"},
      {url, "/tmp/x.epub"},
      {url, "/mnt/us/documents/../x.epub"},
      {url, "/mnt/us/documents/a/../../x.epub"},
      {url, "/mnt/us/documents/a/.."},
      {url, "/mnt/us/documents/.."},
      {url, "/mnt/us/documents/"},
      {url, "/mnt/us/documents/sub/"},
      {url, "/mnt/us/documents/" + std::string(4077, 'n')},  // fits, its ".part" does not
      {url, "/mnt/us/documents/" + std::string(5000, 'n')},
  };
  download_show_sample("/mnt/us/documents/kept.epub", 0, 7);
  download_cancel();  // a failed sample: the record is not busy, its texts stay
  for (const Case& c : cases) {
    EXPECT_FALSE(download_start(c.url.c_str(), c.dest.c_str(), 5)) << c.url << " " << c.dest.substr(0, 60);
    EXPECT_STREQ(download_dest_path(), "/mnt/us/documents/kept.epub");
    EXPECT_EQ(download_status(nullptr, nullptr), kDownloadFailed);
  }
  EXPECT_FALSE(download_start(nullptr, "/mnt/us/documents/x.epub", 5));
  EXPECT_FALSE(download_start(url.c_str(), nullptr, 5));
}

// States: a sample download is busy (a start is refused, status reports its
// progress, null pointers are fine); cancel fails it; ack makes it idle; ack
// leaves a running one alone.
TEST_F(DownloadRecord, StatesAndTheirAnswers) {
  uint64_t done = 9, total = 9;
  EXPECT_EQ(download_status(&done, &total), kDownloadIdle);
  EXPECT_EQ(done, 0u);
  download_show_sample("/mnt/us/documents/a.zip", 40, 100);
  EXPECT_TRUE(download_busy());
  EXPECT_EQ(download_status(nullptr, nullptr), kDownloadRunning);
  EXPECT_EQ(download_status(&done, nullptr), kDownloadRunning);
  EXPECT_EQ(done, 40u);
  EXPECT_EQ(download_status(nullptr, &total), kDownloadRunning);
  EXPECT_EQ(total, 100u);
  EXPECT_FALSE(download_start("https://aleph.gutenberg.org/x.epub", "/mnt/us/documents/x.epub", 5));
  download_ack();
  EXPECT_EQ(download_status(nullptr, nullptr), kDownloadRunning);
  download_cancel();
  EXPECT_EQ(download_status(&done, &total), kDownloadFailed);
  EXPECT_EQ(done, 0u);
  EXPECT_FALSE(download_busy());
  download_cancel();  // nothing to stop
  EXPECT_EQ(download_status(nullptr, nullptr), kDownloadFailed);
  download_ack();
  EXPECT_EQ(download_status(nullptr, nullptr), kDownloadIdle);
  EXPECT_STREQ(download_dest_path(), "/mnt/us/documents/a.zip");
}

// The ".part" files a download cut off by the program's end left behind go
// at the next start; the reader's own files that merely end in ".part", a
// folder and files in subfolders stay.
TEST(DownloadStaleParts, RemovedAtStartAndNothingElse) {
  TempDataFolder data;
  struct Case {
    const char* path;
    bool removed;
  } cases[] = {
      {"/mnt/us/documents/Frankenstein.epub.part", true},
      {"/mnt/us/documents/Pride and Prejudice.zip.part", true},
      {"/mnt/us/documents/Calculus Made Easy.PDF.part", true},
      {"/mnt/us/fv/state/catalog-new.tsv.part", true},
      {"/mnt/us/documents/band.part", false},        // no extension before ".part"
      {"/mnt/us/documents/notes.my-part.part", false}, // not a format
      {"/mnt/us/documents/.hidden.epub.part", false},
      {"/mnt/us/documents/sub/Inner.epub.part", false},
      {"/mnt/us/documents/Book.epub", false},
  };
  std::filesystem::create_directories(data.host("/mnt/us/documents/sub"));
  std::filesystem::create_directories(data.host("/mnt/us/documents/Folder.zip.part"));
  for (const Case& c : cases) data.write(c.path, "x");
  EXPECT_EQ(download_remove_stale_parts(), 4);
  for (const Case& c : cases) EXPECT_EQ(data.exists(c.path), !c.removed) << c.path;
  EXPECT_TRUE(data.exists("/mnt/us/documents/Folder.zip.part"));
}
