// Reading records: loading "library.tsv" line by line, the 3000-record
// limit, the percent of a page, and what is written back.
#include "library/records.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "support/temp_data_folder.h"

namespace {

constexpr const char* kFile = "/mnt/us/fv/state/library.tsv";

TEST(ReadingRecords, LinesLoadByTheirFieldRules) {
  TempDataFolder data;
  struct Case {
    const char* line;
    const char* name;
    int progress;
    int finished;
  } cases[] = {
      {"A.epub\t42\t0", "A.epub", 42, 0},
      {"OnlyName.epub", "OnlyName.epub", 0, 0},
      {"Word.epub\tlots\t1", "Word.epub", 0, 1},
      {"Big.epub\t300\t0", "Big.epub", 0, 0},
      {"Over.epub\t150\t0", "Over.epub", 150, 0},
      {"Plus.epub\t+7\t1", "Plus.epub", 7, 1},
      {"Under.epub\t1_5\t0", "Under.epub", 15, 0},
      {"Trail.epub\t9\t1   \r", "Trail.epub", 9, 1},
      {"Two.epub\t5\t2", "Two.epub", 5, 0},
      {"Extra.epub\t5\t1\tmore", "Extra.epub", 5, 1},
  };
  std::string file;
  for (const Case& c : cases) file += std::string(c.line) + "\n";
  file += "A.epub\t43\t1\n";  // a later line for the same name wins
  data.write(kFile, file);
  library_read();
  EXPECT_EQ(library_record_count(), sizeof cases / sizeof cases[0]);
  for (const Case& c : cases) {
    const LibraryIndexRecord* r = library_find(c.name, std::strlen(c.name));
    ASSERT_NE(r, nullptr) << c.line;
    int progress = std::string(c.name) == "A.epub" ? 43 : c.progress;
    int finished = std::string(c.name) == "A.epub" ? 1 : c.finished;
    EXPECT_EQ(r->progress, progress) << c.line;
    EXPECT_EQ(r->finished, finished) << c.line;
  }
}

TEST(ReadingRecords, TableHolds3000AndWritesThemBack) {
  TempDataFolder data;
  std::string file;
  for (int i = 0; i < 3001; ++i) file += "book" + std::to_string(i) + ".epub\t" + std::to_string(i % 101) + "\t0\n";
  data.write(kFile, file);
  library_read();
  EXPECT_EQ(library_record_count(), 3000u);
  EXPECT_EQ(library_find("book3000.epub", 13), nullptr);
  // A record that would be added now lands in the scratch record, unsaved.
  LibraryIndexRecord* extra = library_record_for("new.epub", 8);
  ASSERT_NE(extra, nullptr);
  extra->progress = 5;
  library_write();
  std::string written = data.read(kFile);
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 3000);
  EXPECT_EQ(written.substr(0, 19), "book0.epub\t0\t0\nbook");
  EXPECT_EQ(written.find("new.epub"), std::string::npos);
  EXPECT_EQ(written.find("book3000"), std::string::npos);
}

TEST(ReadingRecords, NamesAreFileNamesCutTo199Bytes) {
  TempDataFolder data;
  library_read();
  std::string long_name(250, 'x');
  char name[kRecordNameSize];
  EXPECT_EQ(library_record_name(("/mnt/us/documents/a/" + long_name).c_str(), name), 199u);
  LibraryIndexRecord* r = library_record_for(long_name.c_str(), long_name.size());
  EXPECT_EQ(library_find(long_name.c_str(), 199), r);
  // Two books of one name in different folders share a record.
  library_record_name("/mnt/us/documents/one/Same.epub", name);
  LibraryIndexRecord* a = library_record_for(name, std::strlen(name));
  library_record_name("/mnt/us/documents/two/Same.epub", name);
  EXPECT_EQ(library_record_for(name, std::strlen(name)), a);
  // A name that would break the file's lines is kept in memory only.
  library_record_for("Bad\tName.epub", 13)->progress = 3;
  library_write();
  EXPECT_EQ(data.read(kFile).find("Bad"), std::string::npos);
}

TEST(ReadingRecords, PercentOfAPage) {
  struct Case {
    uint64_t page, count;
    uint32_t percent;
  } cases[] = {{0, 0, 100}, {0, 1, 100}, {4, 10, 50}, {9, 10, 100}, {0, 10, 10}, {0, 3, 33}, {1, 3, 66}, {20, 10, 100}};
  for (const Case& c : cases) EXPECT_EQ(library_percent(c.page, c.count), c.percent) << c.page << " of " << c.count;
}

TEST(ReadingRecords, UnchangedRecordsLeaveTheFileInPlace) {
  TempDataFolder data;
  data.write(kFile, "a.epub\t10\t0\nb.epub\t20\t1\n");
  library_read();
  struct stat st{};
  ASSERT_EQ(stat(data.host(kFile).c_str(), &st), 0);
  ino_t first = st.st_ino;
  library_write();  // as opening a book does, nothing having changed
  ASSERT_EQ(stat(data.host(kFile).c_str(), &st), 0);
  EXPECT_EQ(st.st_ino, first);
  library_find("a.epub", 6)->progress = 11;
  library_write();
  ASSERT_EQ(stat(data.host(kFile).c_str(), &st), 0);
  EXPECT_NE(st.st_ino, first);
  EXPECT_EQ(data.read(kFile), "a.epub\t11\t0\nb.epub\t20\t1\n");
}

TEST(ReadingRecords, MissingFileIsAnEmptyTable) {
  TempDataFolder data;
  library_record_for("x.epub", 6);
  library_read();
  EXPECT_EQ(library_record_count(), 0u);
  library_write();
  EXPECT_TRUE(data.exists(kFile));
  EXPECT_EQ(data.read(kFile), "");
}

}  // namespace
