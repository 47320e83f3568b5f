// The conversion driver, its cache, and the EPUB writer's package, NCX and
// ZIP container.
#include "book/convert/convert.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "book/book.h"
#include "book/convert/converted_book.h"
#include "book/convert/epub_writer.h"
#include "convert_support.h"
#include "platform/atomic_file.h"

namespace {

namespace fs = std::filesystem;

constexpr char kSource[] = "/mnt/us/documents/book.txt";

std::string conv_path(const std::string& name) { return std::string(kConvertFolder) + "/" + name; }

struct stat host_stat(const TempDataFolder& data, const std::string& device) {
  struct stat st {};
  stat(data.host(device).c_str(), &st);
  return st;
}

void set_mtime(const TempDataFolder& data, const std::string& device, time_t seconds) {
  struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimes(data.host(device).c_str(), times), 0);
}

uint16_t le16(const std::string& s, size_t at) { return uint16_t(uint8_t(s[at]) | uint8_t(s[at + 1]) << 8); }
uint32_t le32(const std::string& s, size_t at) { return uint32_t(le16(s, at)) | uint32_t(le16(s, at + 2)) << 16; }

TEST(ConvertKinds, ByTheLastExtensionWithoutCase) {
  struct Case {
    const char* path;
    int kind;
  } cases[] = {
      {"a.txt", kConvertTxt},   {"/x/A.TXT", kConvertTxt},  {"b.fb2", kConvertFb2},  {"c.mobi", kConvertMobi},
      {"d.AZW3", kConvertMobi}, {"e.azw", kConvertMobi},    {"f.prc", kConvertMobi}, {"g.epub", kConvertNone},
      {"h.txt.epub", kConvertNone}, {"txt", kConvertNone}, {"i.fb2.zip", kConvertFb2}, {"I.FB2.ZIP", kConvertFb2}, {"k.zip", kConvertNone}, {"j.tx", kConvertNone},
  };
  for (const Case& c : cases) EXPECT_EQ(convert_is_convertible(c.path), c.kind) << c.path;
  char out[64] = "unchanged";
  EXPECT_EQ(convert_to_epub("/mnt/us/documents/x.epub", out, sizeof out), 0);
  EXPECT_STREQ(out, "unchanged");
}

TEST(ConvertKey, PathThenSizeThenModificationTime) {
  EXPECT_EQ(convert_key("/mnt/us/documents/a.txt", 5, 1000000000), 0x05f6f6b2ee4faf24ull);
  EXPECT_NE(convert_key("/mnt/us/documents/a.txt", 6, 1000000000), convert_key("/mnt/us/documents/a.txt", 5, 1000000000));
  EXPECT_NE(convert_key("/mnt/us/documents/a.txt", 5, 1000000001), convert_key("/mnt/us/documents/a.txt", 5, 1000000000));
}

TEST(ConvertCache, ConvertsOnceAndAgainAfterAChange) {
  TempDataFolder data;
  data.write(kSource, "Chapter 1\n\nHello.\n");
  set_mtime(data, kSource, 1000000000);
  std::string first = convert_or_empty(kSource);
  char expected[128];
  snprintf(expected, sizeof expected, "%s/%016llx-5.epub", kConvertFolder,
           static_cast<unsigned long long>(convert_key(kSource, 18, 1000000000)));
  ASSERT_EQ(first, expected);
  struct stat before = host_stat(data, first);
  // The source's contents change but not its size or time: the cache stands.
  data.write(kSource, "Chapter 2\n\nHello.\n");
  set_mtime(data, kSource, 1000000000);
  EXPECT_EQ(convert_or_empty(kSource), first);
  struct stat after = host_stat(data, first);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  // Touched: converted again under a new name; the old book stays.
  set_mtime(data, kSource, 1000000100);
  std::string second = convert_or_empty(kSource);
  EXPECT_NE(second, first);
  EXPECT_NE(read_archive(second).files["OEBPS/c00000.xhtml"].find("Chapter 2"), std::string::npos);
  EXPECT_TRUE(data.exists(first));
}

TEST(ConvertCache, SmallCachedFilesAreMadeAgain) {
  TempDataFolder data;
  data.write(kSource, "Hello.\n");
  struct Case {
    size_t size;
    bool replaced;
  } cases[] = {{0, true}, {100, true}, {101, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::string out = convert_or_empty(kSource);
    data.write(out, std::string(c.size, 'x'));
    EXPECT_EQ(convert_or_empty(kSource), out);
    EXPECT_EQ(data.read(out).compare(0, 4, "PK\x03\x04") == 0, c.replaced);
  }
}

TEST(ConvertCache, StaleFilesAreRemovedBeforeAConversion) {
  TempDataFolder data;
  data.write(kSource, "Hello.\n");
  fs::create_directories(data.host(kConvertFolder));
  const char* stale[] = {"0123456789abcdef-3.epub", "0123456789abcdef-4.epub", "0123456789abcdef-5.epub.part",
                         "left.part", "notes.txt"};
  const char* kept[] = {".hidden", ".x-3.epub", "fedcba9876543210-5.epub"};
  for (const char* name : stale) data.write(conv_path(name), "x");
  for (const char* name : kept) data.write(conv_path(name), "x");
  ASSERT_FALSE(convert_or_empty(kSource).empty());
  for (const char* name : stale) EXPECT_FALSE(data.exists(conv_path(name))) << name;
  for (const char* name : kept) EXPECT_TRUE(data.exists(conv_path(name))) << name;
}

TEST(ConvertCache, MissingSourcesAndSmallBuffersFail) {
  TempDataFolder data;
  char out[4200];
  EXPECT_EQ(convert_to_epub("/mnt/us/documents/gone.fb2", out, sizeof out), -1);
  EXPECT_STREQ(convert_error_text(), "The file is not there");
  data.write(kSource, "Hello.\n");
  char small[20];
  EXPECT_EQ(convert_to_epub(kSource, small, sizeof small), -1);
  EXPECT_STREQ(convert_error_text(), "The converted book could not be written");
  EXPECT_EQ(convert_to_epub(kSource, out, sizeof out), 1);
  EXPECT_STREQ(convert_error_text(), "");
}

TEST(ConvertCache, AFailedWriteLeavesNoPartFileAndKeepsTheOldBook) {
  TempDataFolder data;
  data.write(kSource, "Hello.\n");
  std::string out = convert_or_empty(kSource);
  for (AtomicFailStep step : {kAtomicFailOpen, kAtomicFailWrite, kAtomicFailFlush, kAtomicFailSync,
                              kAtomicFailClose, kAtomicFailRename}) {
    SCOPED_TRACE(step);
    data.write(out, "old");
    atomic_file_fail_next(step);
    char path[4200];
    EXPECT_EQ(convert_to_epub(kSource, path, sizeof path), -1);
    EXPECT_STREQ(convert_error_text(), "The converted book could not be written");
    EXPECT_EQ(data.read(out), "old");
    EXPECT_FALSE(data.exists(out + ".part"));
  }
  EXPECT_EQ(convert_or_empty(kSource), out);
  EXPECT_EQ(data.read(out).compare(0, 4, "PK\x03\x04"), 0);
}

// The address space this process uses now, in bytes (VmSize).
uint64_t address_space_in_use() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.compare(0, 7, "VmSize:") == 0) return std::stoull(line.substr(7)) * 1024;
  return 0;
}

// A 40 MB text is read whole, then its UTF-8 copy asks for 80 MB more; with
// 100 MB of address space to spare that fails. The failure is reported once,
// at the end, and nothing is cached.
TEST(ConvertDeathTest, AnAllocationFailureIsOutOfMemoryAndNothingIsCached) {
  TempDataFolder data;
  data.write(kSource, std::string(40u << 20, 'a'));
  EXPECT_EXIT(
      {
        struct rlimit limit {};
        limit.rlim_cur = limit.rlim_max = address_space_in_use() + (100u << 20);
        if (limit.rlim_cur == 100u << 20 || setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(2);
        char out[4200];
        int r = convert_to_epub(kSource, out, sizeof out);
        bool cached = std::filesystem::exists(data.host(out)) || std::filesystem::exists(data.host(out) + ".part");
        std::_Exit(r == -1 && strcmp(convert_error_text(), "Out of memory") == 0 && !cached ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// --- The writer ------------------------------------------------------------

// A book of chapters (title, markup) written through the writer.
ArchiveEntries write_book(const TempDataFolder& data, ConvertedBook* book,
                          const std::vector<std::pair<std::string, std::string>>& chapters) {
  for (const auto& [title, markup] : chapters) {
    ConvertChapter* c = convert_book_add_chapter(book, title.empty() ? nullptr : title.c_str(), title.size());
    convert_text_append(&c->text, markup.data(), markup.size());
  }
  fs::create_directories(data.host(kConvertFolder));
  std::string out = conv_path("written-5.epub");
  EXPECT_TRUE(convert_epub_write(book, out.c_str()));
  return read_archive(out);
}

TEST(ConvertWriter, PackageSaysWhatTheBookKnows) {
  TempDataFolder data;
  const uint8_t jpeg[] = {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3};
  const uint8_t png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0};
  {
    ConvertedBook book;
    strcpy(book.title, "Tom & \"Jerry\" <1>");
    auto a = write_book(data, &book, {{"", "<p>x</p>\n"}});
    const std::string& opf = a.files["OEBPS/content.opf"];
    EXPECT_NE(opf.find("<dc:title>Tom &amp; &quot;Jerry&quot; &lt;1&gt;</dc:title>"), std::string::npos);
    EXPECT_EQ(opf.find("dc:creator"), std::string::npos);
    EXPECT_NE(opf.find("<dc:language>en</dc:language>"), std::string::npos);
    EXPECT_EQ(opf.find("cover"), std::string::npos);
  }
  {
    ConvertedBook book;
    strcpy(book.title, "T");
    strcpy(book.author, "A & B");
    strcpy(book.language, "fi");
    ASSERT_EQ(convert_book_add_image(&book, 3, jpeg, sizeof jpeg, nullptr), 0);
    ASSERT_EQ(convert_book_add_image(&book, 7, png, sizeof png, nullptr), 1);
    book.cover = 0;
    auto a = write_book(data, &book, {{"", "<p>x</p>\n"}});
    const std::string& opf = a.files["OEBPS/content.opf"];
    EXPECT_NE(opf.find("<dc:creator>A &amp; B</dc:creator>"), std::string::npos);
    EXPECT_NE(opf.find("<dc:language>fi</dc:language>"), std::string::npos);
    EXPECT_NE(opf.find("<meta name=\"cover\" content=\"cover-image\"/>"), std::string::npos);
    EXPECT_NE(opf.find("<item id=\"cover-image\" href=\"img00003.jpg\" media-type=\"image/jpeg\"/>"), std::string::npos);
    EXPECT_NE(opf.find("<item id=\"img00007.png\" href=\"img00007.png\" media-type=\"image/png\"/>"), std::string::npos);
    EXPECT_EQ(a.files["OEBPS/img00003.jpg"], std::string(reinterpret_cast<const char*>(jpeg), sizeof jpeg));
    EXPECT_EQ(a.order.back(), "OEBPS/img00007.png");
  }
}

TEST(ConvertWriter, NavPointsOnlyForTitledChapters) {
  TempDataFolder data;
  ConvertedBook book;
  strcpy(book.title, "Book");
  auto a = write_book(data, &book,
                      {{"", "<p>a</p>\n"}, {"", "<p>b</p>\n"}, {"Skipped", ""}, {"", "<p>c</p>\n"},
                       {"Four & more", "<p>d</p>\n"}, {"Five", "<p>e</p>\n"}});
  // The empty chapter is left out, so the fourth written one is c00003.
  EXPECT_EQ(chapter_bodies(a).size(), 5u);
  const std::string& ncx = a.files["OEBPS/toc.ncx"];
  EXPECT_NE(ncx.find("<navPoint id=\"n1\" playOrder=\"1\"><navLabel><text>Four &amp; more</text></navLabel>"
                     "<content src=\"c00003.xhtml\"/></navPoint>\n"
                     "<navPoint id=\"n2\" playOrder=\"2\"><navLabel><text>Five</text></navLabel>"
                     "<content src=\"c00004.xhtml\"/></navPoint>\n</navMap>"),
            std::string::npos);
  EXPECT_NE(ncx.find("<docTitle><text>Book</text></docTitle>"), std::string::npos);
  EXPECT_NE(ncx.find("<meta name=\"dtb:uid\" content=\"velloran-ink-converted\"/>"), std::string::npos);
  // No titled chapter: one navPoint for the start, named by the book.
  ConvertedBook plain;
  strcpy(plain.title, "Plain");
  a = write_book(data, &plain, {{"", "<p>a</p>\n"}, {"", "<p>b</p>\n"}});
  EXPECT_NE(a.files["OEBPS/toc.ncx"].find("<navMap>\n<navPoint id=\"n1\" playOrder=\"1\"><navLabel><text>Plain</text>"
                                          "</navLabel><content src=\"c00000.xhtml\"/></navPoint>\n</navMap>"),
            std::string::npos);
  const std::string& opf = a.files["OEBPS/content.opf"];
  EXPECT_NE(opf.find("<spine toc=\"ncx\">\n<itemref idref=\"c0\"/>\n<itemref idref=\"c1\"/>\n</spine>"),
            std::string::npos);
}

// A book's own contents nest by level: a row one deeper goes inside the one
// before, a deeper jump is one level, and a row leading to a chapter without
// text leads to the next file; past the last file a row is left out.
TEST(ConvertWriter, OwnContentsNestAndLeadToFilesWithText) {
  TempDataFolder data;
  ConvertedBook book;
  strcpy(book.title, "Book");
  book.toc = {{"One", 0, "", 0},        {"Deep & low", 1, "s1", 3}, {"Two", 1, "", 1},
              {"To empty", 2, "gone", 1}, {"Three", 3, "", 0},       {"After", 4, "", 0}};
  auto a = write_book(data, &book, {{"Title", "<p>a</p>\n"}, {"", "<p id=\"s1\">b</p>\n"}, {"", ""},
                                    {"", "<p>c</p>\n"}});
  const std::string& ncx = a.files["OEBPS/toc.ncx"];
  auto point = [](int n, const char* label, const char* src) {
    return "<navPoint id=\"n" + std::to_string(n) + "\" playOrder=\"" + std::to_string(n) +
           "\"><navLabel><text>" + label + "</text></navLabel><content src=\"" + src + "\"/>\n";
  };
  EXPECT_NE(ncx.find("<navMap>\n" + point(1, "One", "c00000.xhtml") + point(2, "Deep &amp; low", "c00001.xhtml#s1") +
                     "</navPoint>\n" + point(3, "Two", "c00001.xhtml") + "</navPoint>\n" +
                     point(4, "To empty", "c00002.xhtml") + "</navPoint>\n</navPoint>\n" +
                     point(5, "Three", "c00002.xhtml") + "</navPoint>\n</navMap>"),
            std::string::npos)
      << ncx;
  EXPECT_EQ(ncx.find("<text>Title</text>"), std::string::npos);  // the contents replace the chapter titles
}

TEST(ConvertWriter, StoredEntriesWithExactHeadersMimetypeFirst) {
  TempDataFolder data;
  ConvertedBook book;
  strcpy(book.title, "T");
  auto a = write_book(data, &book, {{"", "<p>x</p>\n"}});
  EXPECT_EQ(a.order, (std::vector<std::string>{"mimetype", "META-INF/container.xml", "OEBPS/content.opf",
                                               "OEBPS/toc.ncx", "OEBPS/c00000.xhtml"}));
  std::string zip = data.read(conv_path("written-5.epub"));
  ASSERT_GT(zip.size(), 100u);
  EXPECT_EQ(zip.substr(0, 4), "PK\x03\x04");
  EXPECT_EQ(le16(zip, 4), 20);       // version needed
  EXPECT_EQ(le16(zip, 6), 0x0800);   // UTF-8 names
  EXPECT_EQ(le16(zip, 8), 0);        // stored
  EXPECT_EQ(le16(zip, 10), 0);       // time
  EXPECT_EQ(le16(zip, 12), 0x0021);  // 1 January 1980
  EXPECT_EQ(le32(zip, 14), uint32_t(crc32(0, reinterpret_cast<const Bytef*>("application/epub+zip"), 20)));
  EXPECT_EQ(le32(zip, 18), 20u);
  EXPECT_EQ(le32(zip, 22), 20u);
  EXPECT_EQ(le16(zip, 26), 8);
  EXPECT_EQ(le16(zip, 28), 0);
  EXPECT_EQ(zip.substr(30, 28), "mimetypeapplication/epub+zip");
  size_t end = zip.size() - 22;
  EXPECT_EQ(zip.substr(end, 4), "PK\x05\x06");
  EXPECT_EQ(le16(zip, end + 8), 5);
  EXPECT_EQ(le16(zip, end + 10), 5);
  size_t dir = le32(zip, end + 16);
  EXPECT_EQ(le32(zip, end + 12), end - dir);
  EXPECT_EQ(zip.substr(dir, 4), "PK\x01\x02");
  EXPECT_EQ(le16(zip, dir + 4), 20);
  EXPECT_EQ(le16(zip, dir + 8), 0x0800);
  EXPECT_EQ(le16(zip, dir + 14), 0x0021);
  EXPECT_EQ(le32(zip, dir + 42), 0u);
  EXPECT_NE(a.files["META-INF/container.xml"].find("full-path=\"OEBPS/content.opf\""), std::string::npos);
}

TEST(ConvertWriter, ArchivesPastTheLimitsAreRefused) {
  ConvertZip zip{};
  for (uint32_t i = 0; i < kConvertZipMaxEntries; i++) convert_zip_write(&zip, "e", "", 0);
  EXPECT_FALSE(zip.failed);
  convert_zip_write(&zip, "one too many", "", 0);
  EXPECT_TRUE(zip.failed);
  EXPECT_FALSE(convert_zip_finish(&zip));
  convert_zip_free(&zip);
  // Entries that are too large are refused before their bytes are read.
  static const char dummy = 0;
  for (uint64_t n : {uint64_t(kConvertZipEntryLimit), uint64_t(kZipMaxFileSize)}) {
    ConvertZip z{};
    convert_zip_write(&z, "big", &dummy, size_t(n));
    EXPECT_TRUE(z.failed) << n;
    convert_zip_write(&z, "small", "x", 1);
    EXPECT_EQ(z.entries, 0u);
    convert_zip_free(&z);
  }
}

TEST(ConvertModel, AFailedBufferIgnoresLaterAppendsAndIsReportedOnce) {
  ConvertedBook book;
  ConvertChapter* c = convert_book_add_chapter(&book, "t", 1);
  convert_text_append(&c->text, "abc");
  EXPECT_FALSE(convert_book_out_of_memory(&book));
  EXPECT_FALSE(convert_text_reserve(&c->text, SIZE_MAX / 2));
  convert_text_append(&c->text, "def");
  EXPECT_EQ(std::string(c->text.data, c->text.length), "abc");
  EXPECT_TRUE(convert_book_out_of_memory(&book));
  // Images sniff with their minimum sizes; others are not added.
  const uint8_t png8[] = {0x89, 'P', 'N', 'G', 0, 0, 0, 0};
  const uint8_t gif[] = {'G', 'I', 'F', '8', '9', 'a', 0};
  const uint8_t bmp[] = {'B', 'M'};
  EXPECT_EQ(convert_book_add_image(&book, 1, png8, sizeof png8, nullptr), -1);
  EXPECT_EQ(convert_book_add_image(&book, 2, gif, sizeof gif, nullptr), 0);
  EXPECT_EQ(convert_book_add_image(&book, 3, gif, 6, nullptr), -1);
  EXPECT_EQ(convert_book_add_image(&book, 4, bmp, sizeof bmp, nullptr), 1);
  EXPECT_STREQ(book.images[0].name, "img00002.gif");
  EXPECT_STREQ(book.images[1].name, "img00004.bmp");
  EXPECT_EQ(convert_book_find_image(&book, 4), 1);
  EXPECT_EQ(convert_book_find_image(&book, 3), -1);
}

}  // namespace
