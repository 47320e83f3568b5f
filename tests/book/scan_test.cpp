// The library scan: what is listed, the walk's limits, the metadata cache and
// the order of the table.
#include "book/scan.h"

#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "book/book.h"
#include "book/position.h"
#include "platform/atomic_file.h"
#include "support/temp_data_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kDocs = "/mnt/us/documents";

std::string epub_fixture(const char* name) { return std::string(FOLIVEX_TEST_DIR) + "/fixtures/epub/" + name; }

class LibraryScan : public ::testing::Test {
 protected:
  void SetUp() override { scan_cache_reset(); }
  void TearDown() override { scan_cache_reset(); }

  // A file under the documents folder (device path relative to it).
  std::string put(const std::string& relative, const std::string& bytes = "x") {
    std::string device = std::string(kDocs) + "/" + relative;
    fs::create_directories(fs::path(data.host(device)).parent_path());
    data.write(device, bytes);
    return device;
  }
  std::string put_copy(const std::string& relative, const std::string& source) {
    std::string device = std::string(kDocs) + "/" + relative;
    fs::create_directories(fs::path(data.host(device)).parent_path());
    fs::copy_file(source, data.host(device), fs::copy_options::overwrite_existing);
    return device;
  }
  void set_mtime(const std::string& device, time_t when) {
    struct timeval times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimes(data.host(device).c_str(), times), 0);
  }
  std::set<std::string> listed() {
    std::set<std::string> out;
    uint64_t n = library_scan(kDocs);
    for (uint64_t i = 0; i < n; ++i) out.insert(library_scan_entries()[i].path + std::strlen(kDocs) + 1);
    return out;
  }
  const LibraryEntry* find(const std::string& device) {
    for (uint64_t i = 0; i < library_scan_count(); ++i)
      if (device == library_scan_entries()[i].path) return &library_scan_entries()[i];
    return nullptr;
  }

  TempDataFolder data;
};

TEST_F(LibraryScan, ListsKnownKindsAndSkipsDictionariesClippingsAndDotNames) {
  struct Case {
    const char* file;
    bool listed;
    int kind;
  } cases[] = {
      {"a.epub", true, kKindEpub},
      {"B.EPUB", true, kKindEpub},
      {"c.Mp3", true, kKindAudio},
      {"d.pdf", true, kKindPdf},
      {"e.cbz", true, kKindOtherBook},
      {"f.fb2", true, kKindOtherBook},
      {"f2.FB2.zip", true, kKindOtherBook},
      {"album.zip", false, 0},
      {"g.m4b", true, kKindAudio},
      {"g2.MP4", true, kKindAudio},  // as the player goes on to it in a folder
      {"h.docx", false, 0},
      {"noextension", false, 0},
      {"dictionaries/words.epub", false, 0},
      {"dictionaries/spoken.mp3", true, kKindAudio},
      {"Clippings/live-manual.en.txt", false, 0},  // the notes exports are not books
      {"Clippings/spoken.mp3", false, 0},
      {"sub/Clippings/kept.txt", true, kKindOtherBook},  // only the documents folder's own
      {".hidden.epub", false, 0},
      {".folder/inside.epub", false, 0},
      {"sub/deeper/in.txt", true, kKindOtherBook},
  };
  for (const Case& c : cases) put(c.file);
  std::set<std::string> got = listed();
  for (const Case& c : cases) {
    EXPECT_EQ(got.count(c.file) == 1, c.listed) << c.file;
    if (const LibraryEntry* e = find(std::string(kDocs) + "/" + c.file)) {
      EXPECT_EQ(e->kind, (uint32_t)c.kind) << c.file;
    }
  }
}

TEST_F(LibraryScan, WalkStopsBelow24FoldersAndNeverFollowsFolderLinks) {
  std::string deep, too_deep;
  for (int i = 0; i < 24; ++i) deep += "d/";
  too_deep = deep + "d/";
  put(deep + "found.epub");
  put(too_deep + "lost.epub");
  put("real/book.epub");
  // A link back to the documents folder would walk the tree forever.
  fs::create_directory_symlink(data.host(kDocs), data.host(std::string(kDocs) + "/real/loop"));
  fs::create_symlink(data.host(std::string(kDocs) + "/real/book.epub"), data.host(std::string(kDocs) + "/linked.epub"));
  std::set<std::string> got = listed();
  EXPECT_EQ(got.count(deep + "found.epub"), 1u);
  EXPECT_EQ(got.count(too_deep + "lost.epub"), 0u);
  EXPECT_EQ(got.count("linked.epub"), 1u);  // a link to a file is that file
  EXPECT_EQ(got.size(), 3u);
}

TEST_F(LibraryScan, MetadataComesFromThePackageOrTheCacheAndIsReadAgainAfterAChange) {
  std::string book = put_copy("hand.epub", epub_fixture("handmade.epub"));
  std::string untitled = put_copy("Untitled Book.epub", epub_fixture("no-title.epub"));
  set_mtime(book, 1600000000);
  listed();
  EXPECT_STREQ(find(book)->title, "Hand Made");
  EXPECT_STREQ(find(book)->author, "A. Maker");
  EXPECT_STREQ(find(untitled)->title, "Untitled Book.epub");
  EXPECT_EQ(scan_cache_count(), 2u);
  std::string cache = data.read("/mnt/us/fv/state/scan-cache.tsv");
  EXPECT_NE(cache.find(book + "\t1600000000\t"), std::string::npos) << cache;

  // A new process trusts the file: an unchanged book is not opened again.
  scan_cache_reset();
  std::string size = std::to_string(fs::file_size(data.host(book)));
  data.write("/mnt/us/fv/state/scan-cache.tsv", book + "\t1600000000\t" + size + "\tFrom Cache\tCached Author\n");
  listed();
  EXPECT_STREQ(find(book)->title, "From Cache");
  EXPECT_STREQ(find(book)->author, "Cached Author");

  // Touched: read again, the cache entry replaced.
  set_mtime(book, 1700000000);
  listed();
  EXPECT_STREQ(find(book)->title, "Hand Made");
  uint64_t before = scan_cache_count();
  // Renamed: a new entry; the old one stays.
  fs::rename(data.host(book), data.host(std::string(kDocs) + "/moved.epub"));
  listed();
  EXPECT_EQ(scan_cache_count(), before + 1);
  cache = data.read("/mnt/us/fv/state/scan-cache.tsv");
  EXPECT_NE(cache.find(book + "\t1700000000\t"), std::string::npos);
  EXPECT_NE(cache.find("/moved.epub\t"), std::string::npos);
}

TEST_F(LibraryScan, ReadingMetadataLeavesTheOpenBooksOwn) {
  std::string open = put_copy("open.epub", epub_fixture("pandoc-epub3.epub"));
  ASSERT_EQ(book_open(open.c_str()), 1);
  std::string title = book_title(), author = book_author(), language = book_language();
  ASSERT_NE(title, "Hand Made");
  put_copy("hand.epub", epub_fixture("handmade.epub"));
  listed();
  EXPECT_STREQ(find(std::string(kDocs) + "/hand.epub")->title, "Hand Made");
  EXPECT_EQ(book_title(), title);
  EXPECT_EQ(book_author(), author);
  EXPECT_EQ(book_language(), language);
  book_close();
}

TEST_F(LibraryScan, CacheFileSkipsTextsThatWouldBreakItsLines) {
  put("plain.epub");
  scan_cache_load();
  scan_cache_put("/mnt/us/documents/gone.epub", 1, 2, "Two\nLines", "");
  scan_cache_put("/mnt/us/documents/tab.epub", 1, 2, "Tab", "A\tB");
  scan_cache_put("/mnt/us/documents/fine.epub", 1, 2, "Fine", "Author");
  listed();  // the new plain.epub makes the cache dirty
  std::string cache = data.read("/mnt/us/fv/state/scan-cache.tsv");
  EXPECT_EQ(cache.find("gone.epub"), std::string::npos);
  EXPECT_EQ(cache.find("tab.epub"), std::string::npos);
  EXPECT_NE(cache.find("/mnt/us/documents/fine.epub\t1\t2\tFine\tAuthor\n"), std::string::npos);
  EXPECT_NE(cache.find("plain.epub"), std::string::npos);
}

TEST_F(LibraryScan, FailedCacheWriteIsTriedAgainByTheNextScan) {
  put("first.epub");
  atomic_file_fail_next(kAtomicFailFlush);
  listed();
  atomic_file_fail_next(kAtomicFailNone);
  EXPECT_FALSE(data.exists("/mnt/us/fv/state/scan-cache.tsv"));
  // Nothing changed on the disk, yet the entry read before is written now.
  listed();
  EXPECT_NE(data.read("/mnt/us/fv/state/scan-cache.tsv").find("/first.epub\t"), std::string::npos);
}

TEST_F(LibraryScan, CacheLinesNeedAllFiveFields) {
  data.write("/mnt/us/fv/state/scan-cache.tsv",
             "/a.epub\t1\t2\tT\tA\n/b.epub\t1\t2\tT\n/c.epub\tx\t2\tT\tA\n/d.epub\t3\t4\t\t\textra\r\n");
  scan_cache_load();
  EXPECT_EQ(scan_cache_count(), 2u);  // a and d
}

TEST_F(LibraryScan, FullCacheIndexStopsGrowingAndStillScans) {
  scan_cache_load();
  for (uint32_t i = 0; i < kScanCacheSlots + 3; ++i)
    scan_cache_put(("/p" + std::to_string(i)).c_str(), 1, 1, "T", "A");
  EXPECT_EQ(scan_cache_count(), kScanCacheSlots);
  // A file the full cache cannot take is listed all the same, every time.
  put("late.epub");
  EXPECT_EQ(listed().count("late.epub"), 1u);
  EXPECT_EQ(listed().count("late.epub"), 1u);
  EXPECT_EQ(scan_cache_count(), kScanCacheSlots);
}

TEST_F(LibraryScan, TodayFilesThenRecentlyReadThenTitleWithoutCase) {
  std::string read_old = put("read-old.epub"), read_new = put("read-new.epub");
  put("Today-news.epub");
  put("beta.epub");
  put("Alpha.epub");
  put("today-lower.epub");
  for (auto [book, when] : {std::pair{read_old, 1000}, std::pair{read_new, 2000}}) {
    char pos[kStatePathSize];
    ASSERT_TRUE(book_state_file(pos, sizeof pos, book.c_str(), ".pos"));
    data.write(pos, "1 40\n");
    set_mtime(pos, when);
  }
  uint64_t n = library_scan(kDocs);
  std::vector<std::string> order;
  for (uint64_t i = 0; i < n; ++i) order.push_back(library_scan_entries()[i].title);
  std::vector<std::string> expected = {"Today-news.epub", "read-new.epub", "read-old.epub",
                                       "Alpha.epub",      "beta.epub",     "today-lower.epub"};
  EXPECT_EQ(order, expected);
  EXPECT_EQ(find(read_new)->last_read, 2000);
  EXPECT_EQ(find(std::string(kDocs) + "/beta.epub")->last_read, 0);
}

}  // namespace
