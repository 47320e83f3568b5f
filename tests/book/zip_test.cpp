/*
 * Tests the ZIP layer: opening archives from fixture files and from memory, reading members from
 * their local headers when the end record is missing, whole-entry extraction, and inflating only
 * an entry's head. Failures are checked through book_last_error, which holds the message of the
 * last failed open. Archives built with TestZip let a test cut the bytes at exact points,
 * including in the streamed layout.
 */
#include "book/zip.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "book/book.h"
#include "book_fixtures.h"
#include "test_zip.h"

namespace {

struct OpenCase {
  const char* file;
  const char* error;  // empty: opens
};

TEST(ZipOpen, DamagedArchivesGiveTheirMessage) {
  const OpenCase cases[] = {
      {"handmade.epub", ""},
      {"comment100.epub", ""},
      {"tiny.epub", "File too large or too small"},
      {"not-a-zip.epub", "Unsupported ZIP directory / ZIP64"},
      // No end record where it must be: the members are read from their
      // local headers.
      {"truncated.epub", ""},
      {"cut-one-byte.epub", ""},
      {"junk-appended.epub", ""},
      {"far-end-record.epub", ""},
      {"zip64.epub", "Unsupported ZIP directory / ZIP64"},
      {"multi-disk.epub", "Unsupported ZIP directory / ZIP64"},
      {"no-such-file.epub", "Cannot open book"},
      {"", "Cannot open book"},  // the fixture folder itself
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.file);
    // Each case starts from a closed book, so no archive or state is carried over from the
    // previous case.
    book_close();
    BookZip zip;
    int ok = book_zip_open(&zip, fixture_epub(c.file).c_str());
    // An empty message means the open must succeed; any other message means it must fail with
    // exactly that text.
    EXPECT_EQ(ok, c.error[0] == 0 ? 1 : 0);
    EXPECT_STREQ(book_last_error(), c.error);
    if (!ok) {
      // A failed open leaves the BookZip with no data and size 0.
      EXPECT_EQ(zip.data, nullptr);
      EXPECT_EQ(zip.size, 0u);
    }
  }
}

TEST(ZipOpen, MemoryArchiveChecksItsSize) {
  const uint8_t end_only[22] = {0x50, 0x4B, 0x05, 0x06};
  BookZip zip;
  // Twenty-two bytes is the smallest accepted size: 21 gives the size message. 22 bytes of end
  // signature and zeros open as zero entries.
  EXPECT_EQ(book_zip_open_memory(&zip, end_only, 21), 0);
  EXPECT_STREQ(book_last_error(), "File too large or too small");
  EXPECT_EQ(book_zip_open_memory(&zip, end_only, 22), 1);  // an empty archive
  EXPECT_EQ(zip.entry_count, 0u);
  // Extraction from an empty archive fails and gives a false ZipBytes.
  EXPECT_FALSE(book_zip_extract(zip, "x"));
}

// A ZIP cut short, whether written with sizes in its local headers or as a
// stream (sizes after the data), gives every member before the cut as the
// whole archive does; the member the cut went through reads as damaged.
TEST(ZipOpen, ArchiveWithoutItsDirectoryReadsTheLocalHeaders) {
  const std::string big(70000, 'x');  // deflates small; inflates past one scan window
  for (bool streamed : {false, true}) {
    SCOPED_TRACE(streamed ? "streamed" : "sized");
    TestZip t;
    t.add("stored.txt", "stored bytes", 0);
    t.add("deflated.txt", big, 8);
    t.add("empty.txt", "", 8);
    t.add("last.txt", std::string(5000, 'y') + "end", 0);
    if (streamed) t.set_streamed();
    std::string whole = t.bytes();
    // The first "last.txt" found is the name in its local header, because local data comes before
    // the directory.
    size_t last = whole.find("last.txt");
    ASSERT_NE(last, std::string::npos);
    // The cut lands 100 bytes into the 5003-byte data, so the directory and end record are both
    // gone.
    std::string cut = whole.substr(0, last + 8 + 100);  // into the last member's data
    BookZip zip;
    ASSERT_EQ(book_zip_open_memory(&zip, reinterpret_cast<const uint8_t*>(cut.data()), cut.size()), 1) << book_last_error();
    EXPECT_TRUE(zip.recovered);
    // Streamed, the member cut through cannot be measured and is left out.
    EXPECT_EQ(zip.entry_count, streamed ? 3u : 4u);
    ZipBytes b = book_zip_extract(zip, "stored.txt");
    ASSERT_TRUE(b);
    EXPECT_EQ(std::string(b.c_str(), b.size), "stored bytes");
    b = book_zip_extract(zip, "deflated.txt");
    ASSERT_TRUE(b);
    EXPECT_EQ(std::string(b.c_str(), b.size), big);
    b = book_zip_extract(zip, "empty.txt");
    ASSERT_TRUE(b);
    EXPECT_EQ(b.size, 0u);
    static uint8_t head[kZipHeadBufferSize];
    // A request for 10 bytes gets exactly 10 from a deflated entry recovered this way.
    EXPECT_EQ(zip_inflate_head(zip, "deflated.txt", head, 10), 10u);
    // In the sized layout the cut member is listed but its extraction fails. In the streamed
    // layout it is not listed, so there is nothing to extract.
    if (!streamed) {
      EXPECT_FALSE(book_zip_extract(zip, "last.txt"));  // cut through
    }
    EXPECT_FALSE(book_zip_extract(zip, "absent.txt"));
  }
}

TEST(ZipOpen, CutShortWithNothingLeftIsDamagedNotUnsupported) {
  TestZip t;
  t.add("chapter.xhtml", std::string(3000, 'z'), 0);
  std::string whole = t.bytes();
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"inside the first header", whole.substr(0, 25)},
      {"inside the first name", whole.substr(0, 35)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BookZip zip;
    // Padding applies only below 22 bytes. Both cuts are already longer, so they pass the size
    // check and what is tested is the damage message. Numbers: 25 bytes ends inside the 30-byte
    // header; 35 bytes ends inside the 13-byte name.
    std::string bytes = c.bytes + std::string(c.bytes.size() < 22 ? 22 - c.bytes.size() : 0, '\0');
    EXPECT_EQ(book_zip_open_memory(&zip, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
    EXPECT_STREQ(book_last_error(), kZipDamagedText);
    EXPECT_EQ(zip.data, nullptr);
  }
}

struct ExtractCase {
  const char* name;
  bool ok;
  const char* begins;
  size_t size;
};

TEST(ZipExtract, EntriesByMethodFlagsAndSize) {
  BookZip zip;
  ASSERT_EQ(book_zip_open(&zip, fixture_epub("entries.zip").c_str()), 1);
  // The archive has 8 entries. The "absent.txt" and "STORED.TXT" cases name none of them.
  EXPECT_EQ(zip.entry_count, 8u);
  const ExtractCase cases[] = {
      {"stored.txt", true, "stored bytes", 12},
      {"deflated.txt", true, "All work and no play", 126000},
      {"empty.txt", true, "", 0},
      {"encrypted.txt", false, "", 0},
      {"method12.txt", false, "", 0},
      {"wrong-size.txt", false, "", 0},       // inflates to one byte more than recorded
      {"stored-mismatch.txt", false, "", 0},  // stored, sizes differ
      {"huge.txt", false, "", 0},             // over 16 MiB
      {"absent.txt", false, "", 0},
      {"STORED.TXT", false, "", 0},  // names compare byte for byte
  };
  for (const ExtractCase& c : cases) {
    SCOPED_TRACE(c.name);
    ZipBytes b = book_zip_extract(zip, c.name);
    // A ZipBytes converts to true only when the whole entry was read and checked.
    ASSERT_EQ(bool(b), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(b.size, c.size);
    EXPECT_EQ(strncmp(b.c_str(), c.begins, strlen(c.begins)), 0);
    // Extracted data is followed by a terminating zero byte.
    EXPECT_EQ(b.c_str()[b.size], 0);
  }
}

TEST(ZipExtract, HeadReadsOnlyTheStartOfAnEntry) {
  BookZip zip;
  ASSERT_EQ(book_zip_open(&zip, fixture_epub("entries.zip").c_str()), 1);
  static uint8_t buf[kZipHeadBufferSize];
  size_t n = zip_inflate_head(zip, "deflated.txt", buf, 100);
  // A deflated entry may give more bytes than requested, but never fewer when it holds enough.
  ASSERT_GE(n, 100u);
  EXPECT_EQ(memcmp(buf, "All work and no play makes a dull reader. All work", 50), 0);
  EXPECT_EQ(zip_inflate_head(zip, "stored.txt", buf, 6), 6u);
  EXPECT_EQ(memcmp(buf, "stored", 6), 0);
  // A stored entry gives at most its own 12 bytes, however many are requested.
  EXPECT_EQ(zip_inflate_head(zip, "stored.txt", buf, 1000), 12u);
  // Encrypted, unknown-method and absent entries give 0 bytes.
  EXPECT_EQ(zip_inflate_head(zip, "encrypted.txt", buf, 10), 0u);
  EXPECT_EQ(zip_inflate_head(zip, "method12.txt", buf, 10), 0u);
  EXPECT_EQ(zip_inflate_head(zip, "absent.txt", buf, 10), 0u);
}

TEST(ZipExtract, HeadOfTheOpenBooksArchive) {
  static uint8_t buf[kZipHeadBufferSize];
  book_close();
  // With no book open there is no archive, so nothing is read.
  EXPECT_EQ(book_zip_inflate_head("OEBPS/c1.xhtml", buf, 64), 0u);
  ASSERT_EQ(book_open(fixture_epub("handmade.epub").c_str()), 1);
  ASSERT_GE(book_zip_inflate_head("OEBPS/c1.xhtml", buf, 5), 5u);
  EXPECT_EQ(memcmp(buf, "<?xml", 5), 0);
  book_close();
}

}  // namespace
