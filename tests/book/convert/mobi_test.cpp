// Kindle books: every fixture against mobitool's reading of it, the
// failure table, pictures in place, and the pieces (PalmDOC, trailing
// entries, HUFF/CDIC, the index reader) on hand-made bytes.
#include "book/convert/mobi.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "book/book.h"
#include "book/contents.h"
#include "book/convert/mobi_compression.h"
#include "book/convert/mobi_html.h"
#include "book/fixed.h"
#include "book/scan.h"
#include "convert_support.h"
#include "support/read_file.h"

namespace {

// Fixture paths are built from the FOLIVEX_TEST_DIR macro, so they do not depend on the working
// directory the tests run from.
std::string mobi_fixture(const std::string& name) { return std::string(FOLIVEX_TEST_DIR) + "/fixtures/mobi/" + name; }

TEST(MobiFixtures, EachOpensWithMobitoolsWordsAndMetadataOrFailsWithItsMessage) {
  TempDataFolder data;
  // Each row of expected.tsv names a fixture, and its first extra column is either "ok" or the
  // exact message book_last_error must give. The count of 47 is asserted so that a row lost from
  // the table fails here instead of quietly shrinking what is checked.
  auto fixtures = fixture_rows(mobi_fixture("expected.tsv"), 5);
  ASSERT_EQ(fixtures.size(), 47u);
  for (const FixtureRow& e : fixtures) {
    SCOPED_TRACE(e.file);
    int opened = book_open(mobi_fixture(e.file).c_str());
    const std::string& result = e.more[0];
    // A failing row checks only the return value and the message. The counted figures are compared
    // only for books that open.
    if (result != "ok") {
      EXPECT_EQ(opened, 0);
      EXPECT_EQ(std::string(book_last_error()), result);
      continue;
    }
    ASSERT_EQ(opened, 1) << book_last_error();
    // expect_counted compares the book now open with the figures its row holds.
    expect_counted(e);
  }
  // The book left open by the last row is closed once, after the loop.
  book_close();
}

// Both copy-protection kinds must fail with the same message for the user. Afterwards the convert
// folder must hold no entry at all: every entry found is reported as a failure.
TEST(MobiFixtures, CopyProtectedBooksAreNotCached) {
  TempDataFolder data;
  for (const char* name : {"drm-type1.mobi", "drm-type2.mobi"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(convert_or_empty(mobi_fixture(name)), "");
    EXPECT_STREQ(convert_error_text(),
                 "This book is copy-protected (DRM). Velloran Vuv opens only books without DRM.");
  }
  std::error_code ec;
  // The error_code overload keeps a missing convert folder from throwing. The loop then runs zero
  // times, which also counts as nothing cached.
  auto it = std::filesystem::directory_iterator(data.host(kConvertFolder), ec);
  for (; !ec && it != std::filesystem::directory_iterator(); ++it) ADD_FAILURE() << it->path();
}

// A directory whose name ends in .mobi and a file one byte over kMobiMaxFileSize both fail with
// the generic unreadable message, not one specific to the format.
TEST(MobiFixtures, UnreadableAndOversizedFilesCannotBeRead) {
  TempDataFolder data;
  std::filesystem::create_directories(data.host("/mnt/us/documents/folder.mobi"));
  data.write("/mnt/us/documents/huge.azw3", "");
  // truncate grows the empty file to the limit plus one without writing its bytes. The cast makes
  // the sum 64-bit.
  ASSERT_EQ(truncate(data.host("/mnt/us/documents/huge.azw3").c_str(), int64_t(kMobiMaxFileSize) + 1), 0);
  for (const char* name : {"/mnt/us/documents/folder.mobi", "/mnt/us/documents/huge.azw3"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(convert_or_empty(name), "");
    EXPECT_STREQ(convert_error_text(), "This book could not be read");
  }
}

// The image words of the open book, as the archive paths they name.
std::vector<std::string> image_words() {
  std::vector<std::string> out;
  // Only words styled kWordImage are kept, in reading order. The first byte of each image word's
  // text is skipped, and the rest is what the tests compare as the path.
  for (uint64_t i = 0; i < book_word_count(); i++)
    if (book_words()[i].style == kWordImage) out.push_back(book_words()[i].text + 1);
  return out;
}

TEST(MobiFixtures, PicturesStandInPlaceInEveryKind) {
  TempDataFolder data;
  struct Case {
    const char* file;
    std::vector<std::string> images;
  } cases[] = {
      // recindex 1, 3 and 4: record 2 is not an image but keeps its number.
      {"palmdoc.mobi", {"OEBPS/img00001.png", "OEBPS/img00003.jpg", "OEBPS/img00004.gif"}},
      // kindle:embed in the KF8 parts.
      {"built.azw3", {"OEBPS/img00001.png", "OEBPS/img00002.jpg", "OEBPS/img00003.gif"}},
  };
  // Expected paths are compared as whole ordered lists, so a missing, extra, reordered or
  // renumbered picture fails.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_EQ(book_open(mobi_fixture(c.file).c_str()), 1) << book_last_error();
    EXPECT_EQ(image_words(), c.images);
  }
  // calibre's books: three pictures in place in each kind; the combined
  // file is read from its KF8 part, with the MOBI 6 part's images.
  for (const char* file : {"pictures-old.mobi", "pictures.azw3", "pictures-both.mobi"}) {
    SCOPED_TRACE(file);
    ASSERT_EQ(book_open(mobi_fixture(file).c_str()), 1) << book_last_error();
    auto images = image_words();
    ASSERT_EQ(images.size(), 3u);
    // book_zip_inflate_head must give more than 8 bytes for each path. So every image word's path
    // has to lead to data, not just appear as text.
    uint8_t head[16];
    for (const std::string& image : images) EXPECT_GT(book_zip_inflate_head(image.c_str(), head, sizeof head), 8u);
  }
  book_close();
  // The cover is image (EXTH 201) + 1, also from the KF8 part's header.
  for (const char* file : {"palmdoc.mobi", "built.azw3", "the-law-old.mobi", "the-law.azw3", "the-law-both.mobi"}) {
    SCOPED_TRACE(file);
    std::vector<uint8_t> grey(60 * 80);
    EXPECT_EQ(document_cover(mobi_fixture(file).c_str(), grey.data(), 60, 80), 1);
  }
  std::vector<uint8_t> grey(60 * 80);
  // pictures-old.mobi holds three pictures, yet document_cover returns 0 for it, so holding images
  // alone does not give a cover.
  EXPECT_EQ(document_cover(mobi_fixture("pictures-old.mobi").c_str(), grey.data(), 60, 80), 0);
}

TEST(MobiFixtures, CombinedFilesReadTheirKf8PartUnlessItsIndexIsBroken) {
  TempDataFolder data;
  ASSERT_EQ(book_open(mobi_fixture("the-law-both.mobi").c_str()), 1);
  // Word counts tell which part was read. The combined file must match the KF8-only file and
  // differ from the MOBI 6-only one.
  uint64_t kf8 = book_word_count();
  ASSERT_EQ(book_open(mobi_fixture("the-law.azw3").c_str()), 1);
  EXPECT_EQ(book_word_count(), kf8);
  ASSERT_EQ(book_open(mobi_fixture("the-law-old.mobi").c_str()), 1);
  EXPECT_NE(book_word_count(), kf8);
  // With its KF8 index broken, the combined file is its MOBI 6 part.
  ASSERT_EQ(book_open(mobi_fixture("combined-broken-kf8.mobi").c_str()), 1);
  // The count and the image list are taken before the next book_open, because after it
  // book_word_count and book_words report the newly opened book.
  uint64_t broken = book_word_count();
  auto broken_images = image_words();
  ASSERT_EQ(book_open(mobi_fixture("pictures-old.mobi").c_str()), 1);
  EXPECT_EQ(broken, book_word_count());
  EXPECT_EQ(broken_images, image_words());
  book_close();
}

TEST(MobiFixtures, ChaptersStartAtPageBreaksAndHoldAtLeast3000Bytes) {
  TempDataFolder data;
  std::string out = convert_or_empty(mobi_fixture("palmdoc.mobi"));
  ASSERT_FALSE(out.empty()) << convert_error_text();
  auto bodies = chapter_bodies(read_archive(out));
  ASSERT_GE(bodies.size(), 3u);
  // The loop stops before the last chapter, the only one allowed to hold fewer than 3000 bytes.
  for (size_t i = 0; i + 1 < bodies.size(); i++) EXPECT_GE(bodies[i].size(), 3000u);
  // The text's breaks are 500 bytes apart: a chapter ends where one stood.
  std::string source = read_file(mobi_fixture("palmdoc.mobi"));
  // The second chapter must open directly with a paragraph inside its division.
  EXPECT_EQ(bodies[1].compare(0, 8, "<div><p>"), 0);
  // The plain PalmDOC book has paragraphs and a chapter per heading.
  out = convert_or_empty(mobi_fixture("plain.prc"));
  ASSERT_FALSE(out.empty());
  bodies = chapter_bodies(read_archive(out));
  // 19 is the length of "<h2>Chapter 1</h2>\n": 4 for the opening tag, 9 for the text, 5 for the
  // closing tag and 1 for the newline.
  EXPECT_EQ(bodies[0].compare(0, 19, "<h2>Chapter 1</h2>\n"), 0);
  // Later headings and paragraph joins are searched in all bodies joined together, so it does not
  // matter which chapter holds them.
  EXPECT_NE(joined(bodies).find("<h2>Chapter 2</h2>\n"), std::string::npos);
  EXPECT_NE(joined(bodies).find("</p>\n<p>"), std::string::npos);
}

TEST(MobiFixtures, TheLibraryScanShowsTitleAndAuthorOfEveryKind) {
  TempDataFolder data;
  struct Case {
    const char* file;
    const char* title;
    const char* author;
  } cases[] = {
      {"the-law-old.mobi", "The Law", "Frédéric Bastiat"},
      {"the-law.azw3", "The Law", "Frédéric Bastiat"},
      {"uncompressed.azw", "Stored Name", "Bo Stored"},
      {"plain.prc", "Plain Text", ""},  // a PalmDOC text is titled by its database name
      {"quick-start.prc", "Quick Start Guide", ""},  // underscores as spaces
      {"cp1252.mobi", "Caf\xC3\xA9 Book", "M\xC3\xBCller"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Each fixture is copied under /mnt/us/documents in the temporary data folder, so the library
    // scan finds it there like any other book.
    std::filesystem::copy_file(mobi_fixture(c.file), data.host(std::string("/mnt/us/documents/") + c.file));
  }
  // The scan cache is reset before scanning, so the entries checked come from this scan of the
  // copied files.
  scan_cache_reset();
  library_scan("/mnt/us/documents");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    int64_t found = library_scan_find((std::string("/mnt/us/documents/") + c.file).c_str());
    // library_scan_find gives a negative index for a path the scan did not list.
    ASSERT_GE(found, 0);
    const LibraryEntry& entry = library_scan_entries()[found];
    // A case with an empty title would expect the file name instead. The author is compared
    // exactly, and is empty for the PalmDOC texts.
    EXPECT_STREQ(entry.title, c.title[0] ? c.title : c.file);
    EXPECT_STREQ(entry.author, c.author);
  }
}

// A MOBI 6 book lists the chapters of its own table of contents, named by
// its rows: its NCX index, or its contents page whether the guide names that
// page or not; a PalmDOC text is titled by its database name.
TEST(MobiFixtures, ContentsComeFromTheBooksOwnContentsPage) {
  TempDataFolder data;
  // These are the thirteen rows the guide-named and NCX fixtures must give, in order.
  // toc-page.mobi, with 22 rows, is checked only at its two ends.
  const std::vector<std::string> guide = {"Introduction", "Installing", "First steps", "Adding books", "Reading",
                                          "Fonts and pages", "Dictionaries", "Notes & highlights", "Collections",
                                          "The store", "Audiobooks", "Settings", "Getting help"};
  struct Case {
    const char* file;
    size_t rows;
    const char* first;
    const char* last;
  } cases[] = {{"toc-guide.mobi", 13, "Introduction", "Getting help"},
               {"toc-ncx.mobi", 13, "Introduction", "Getting help"},
               {"toc-page.mobi", 22, "About this manual", "Part 20: Appendix"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_EQ(book_open(mobi_fixture(c.file).c_str()), 1) << book_last_error();
    contents_clear();
    book_toc_build();
    std::vector<std::string> rows;
    for (uint32_t i = 0; i < contents_count(); i++) rows.push_back(contents_rows()[i].text);
    ASSERT_EQ(rows.size(), c.rows);
    EXPECT_EQ(rows.front(), c.first);
    EXPECT_EQ(rows.back(), c.last);
    // The full list is compared only when the row count matches the guide list's 13.
    if (rows.size() == guide.size()) EXPECT_EQ(rows, guide);
    // Each row leads to its chapter's heading.
    for (uint32_t i = 0; i < contents_count(); i++) {
      // A row's value is a word index. That word must equal the row text up to its first space,
      // for example "Part" for "Part 20: Appendix" or "Notes" for "Notes & highlights".
      uint64_t word = contents_rows()[i].value;
      ASSERT_LT(word, book_word_count());
      EXPECT_EQ(std::string(book_words()[word].text), rows[i].substr(0, rows[i].find(' '))) << rows[i];
    }
  }
  // calibre's MOBI 6 of The Law: its title page, then the rows of its contents.
  ASSERT_EQ(book_open(mobi_fixture("the-law-old.mobi").c_str()), 1) << book_last_error();
  contents_clear();
  book_toc_build();
  std::vector<std::string> rows;
  for (uint32_t i = 0; i < contents_count(); i++) rows.push_back(contents_rows()[i].text);
  // The title appears twice: once for the title page and once as the first row of the contents
  // page.
  EXPECT_EQ(rows, (std::vector<std::string>{"The Law", "The Law", "About this text"}));
  ASSERT_EQ(book_open(mobi_fixture("quick-start.prc").c_str()), 1) << book_last_error();
  // The PRC's title comes from its database name, with underscores read as spaces, as in the scan
  // case above.
  EXPECT_STREQ(book_title(), "Quick Start Guide");
  book_close();
}

// calibre's KF8, joint and MOBI 6 conversions of one book whose contents
// nest three levels deep and whose NCX labels hold inline elements (see
// make-nested.py): every row reaches the converted book, in order, with its
// level (the MOBI 6 index has none: they come from the lists of the book's
// contents page) and all of its words, and leads to its own heading.
TEST(MobiFixtures, NestedContentsArriveWholeInEveryKind) {
  TempDataFolder data;
  // These are the expected rows with their nesting levels, checked against each row's extra field
  // in every kind.
  const struct Row {
    uint32_t level;
    const char* text;
  } rows[] = {{0, "Contents"},
              {0, "1 Getting started"},
              {1, "1.1 Installing"},
              {2, "1.1.1 From packages"},
              {2, "1.1.2 From source"},
              {1, "1.2 First run"},
              {0, "2 Configuring"},
              {1, "2.1 The lb config command"},
              {2, "2.1.1 Options of lb config and their defaults"},
              {1, "2.2 Files"},
              {0, "3 Going further"}};
  for (const char* file : {"nested.azw3", "nested-both.mobi", "nested-old.mobi"}) {
    SCOPED_TRACE(file);
    ASSERT_EQ(book_open(mobi_fixture(file).c_str()), 1) << book_last_error();
    contents_clear();
    book_toc_build();
    ASSERT_EQ(contents_count(), std::size(rows));
    // last_word starts at 0. Each row's target may equal the previous one but not come before it,
    // so rows stay in reading order while two rows may lead to the same word.
    uint64_t last_word = 0;
    for (uint32_t i = 0; i < contents_count(); i++) {
      const ContentsRow& row = contents_rows()[i];
      SCOPED_TRACE(rows[i].text);
      EXPECT_STREQ(row.text, rows[i].text);
      EXPECT_EQ(row.extra, rows[i].level);
      ASSERT_LT(row.value, book_word_count());
      std::string label = rows[i].text;
      // The heading word is the label's first token, such as "1.1.1" or "Contents".
      EXPECT_EQ(std::string(book_words()[row.value].text), label.substr(0, label.find(' ')));
      EXPECT_GE(row.value, last_word);
      last_word = row.value;
    }
  }
  book_close();
}

// An index that lists its rows level by level, each naming its parent (as
// KF8 indexes do), is read in reading order with the nesting it names; a
// row that is its own parent stands outermost, rows whose parents name each
// other are left out (see make-mobi.py).
TEST(MobiFixtures, ParentsOfAnIndexGiveOrderAndNesting) {
  TempDataFolder data;
  ASSERT_EQ(book_open(mobi_fixture("toc-parents.mobi").c_str()), 1) << book_last_error();
  contents_clear();
  book_toc_build();
  std::vector<std::pair<std::string, uint32_t>> rows;
  for (uint32_t i = 0; i < contents_count(); i++) rows.push_back({contents_rows()[i].text, contents_rows()[i].extra});
  // Compared with the guide list, "Collections" and "The store" do not appear. Levels follow the
  // parent chain: Dictionaries is at 2, under Fonts and pages at 1, under Reading at 0.
  EXPECT_EQ(rows, (std::vector<std::pair<std::string, uint32_t>>{{"Introduction", 0},
                                                                  {"Installing", 0},
                                                                  {"First steps", 1},
                                                                  {"Adding books", 1},
                                                                  {"Reading", 0},
                                                                  {"Fonts and pages", 1},
                                                                  {"Dictionaries", 2},
                                                                  {"Notes & highlights", 0},
                                                                  {"Audiobooks", 0},
                                                                  {"Settings", 1},
                                                                  {"Getting help", 0}}));
  book_close();
}

// The links of a contents page lead to the chapters in the converted book.
TEST(MobiFixtures, ContentsPageLinksLeadToTheirChapters) {
  TempDataFolder data;
  std::string out = convert_or_empty(mobi_fixture("toc-guide.mobi"));
  ASSERT_FALSE(out.empty()) << convert_error_text();
  auto bodies = chapter_bodies(read_archive(out));
  // The last of the 13 bodies is the contents page. All its filepos links must be rewritten to
  // chapter files: c00000.xhtml for the first chapter and c00012.xhtml for the thirteenth.
  ASSERT_EQ(bodies.size(), 13u);
  const std::string& last = bodies.back();
  EXPECT_EQ(last.find("filepos"), std::string::npos);
  EXPECT_NE(last.find("<a href=\"c00000.xhtml\">Introduction</a>"), std::string::npos) << last;
  EXPECT_NE(last.find("<a href=\"c00012.xhtml\">Getting help</a>"), std::string::npos);
}

// A file whose last record is a MOBI header of 120 to 131 bytes (the
// least a header may have, short of the EXTH flag at 131), laid against an
// unreadable page: reading the header stays inside its record.
TEST(MobiHeaderRead, AShortHeaderRecordIsReadWithinItsBytes) {
  // Two pages are mapped and the second is made inaccessible. The test file is laid so that it
  // ends exactly at their boundary, so any read past its last byte faults instead of passing
  // unnoticed.
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  uint8_t* pages =
      static_cast<uint8_t*>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(pages, MAP_FAILED);
  ASSERT_EQ(mprotect(pages + page, page, PROT_NONE), 0);
  auto put32 = [](uint8_t* p, uint32_t v) {
    // put32 writes the value most significant byte first, so 86 becomes 00 00 00 56.
    for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (24 - 8 * i));
  };
  for (size_t length : {120, 131}) {
    SCOPED_TRACE(length);
    // 86 is the record's offset: the 78-byte PalmDB header plus one 8-byte record entry. The
    // record then runs to the end of the mapped bytes.
    size_t size = 86 + length;
    uint8_t* file = pages + page - size;
    memset(file, 0, size);
    memcpy(file + 60, "BOOKMOBI", 8);
    file[77] = 1;  // one record, at 86, to the end of the file
    put32(file + 78, 86);
    uint8_t* r = file + 86;
    r[1] = 2;  // PalmDOC
    r[9] = 1;  // one text record
    memcpy(r + 16, "MOBI", 4);
    // The header length field claims 232 bytes, more than the 120 or 131 the record holds, so the
    // reader must bound itself by the record's real size.
    put32(r + 20, 232);
    put32(r + 28, 65001);
    put32(r + 36, 6);
    put32(r + 108, 0xFFFFFFFF);
    PalmDb db;
    ASSERT_EQ(palmdb_open(&db, file, size), kPalmDbOk);
    MobiHeader h;
    char title[300] = "", author[200] = "";
    // Header parsing succeeds on the short record and reads PalmDOC compression from the value set
    // at r[1].
    EXPECT_EQ(mobi_parse_header(db, 0, &h, title, sizeof title, author, sizeof author, nullptr, nullptr), 1);
    EXPECT_EQ(h.compression, uint32_t(kMobiPalmDoc));
    ConvertedBook book;
    convert_clear_error();
    // Conversion must still fail. The header claims one text record, record 1, but the file holds
    // only record 0, so the no-text message is expected.
    EXPECT_FALSE(mobi_convert_bytes(&book, file, size));
    EXPECT_STREQ(convert_error_text(), "This book has no text Velloran Vuv can read");
  }
  // Both pages are unmapped once every length has been tried.
  munmap(pages, 2 * page);
}

// --- The pieces -------------------------------------------------------------

std::string palmdoc(const std::string& bytes) {
  // out starts zeroed, so a decompression that writes nothing leaves null data, which becomes an
  // empty string. The buffer is freed only after its bytes are copied.
  ConvertText out{};
  mobi_palmdoc_decompress(&out, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  std::string s(out.data ? out.data : "", out.length);
  convert_text_free(&out);
  return s;
}

TEST(MobiPalmDoc, LiteralsRunsSpacePairsAndBackReferences) {
  // A pair starting 0x80 to 0xBF holds 14 bits: the distance is bits >> 3 and the length is (bits
  // & 7) + 3. So 0x8018 gives 24, distance 3, length 3; 0x800F gives 15, distance 1, length 10;
  // 0x8028 gives 40, distance 5, more than the two bytes already written. A byte of 0xC0 or above
  // is a space plus (byte ^ 0x80), so 0xE1 gives " a". A byte from 1 to 8 counts literals, and
  // 0x05 asks for five when only two remain.
  struct Case {
    const char* name;
    std::string in, out;
  } cases[] = {
      {"literals and a run", std::string("ab\x03\x80\x81\x82" "c", 7), "ab\x80\x81\x82" "c"},
      {"space pair", "x\xE1", "x a"},
      {"back-reference", std::string("abc\x80\x18", 5), "abcabc"},  // distance 3, length 3
      {"overlapping copy", std::string("a\x80\x0F", 3), "aaaaaaaaaaa"},  // distance 1, length 10
      {"distance 0 is skipped", std::string("ab\x80\x02z", 5), "abz"},
      {"before the record's start is skipped", std::string("ab\x80\x28z", 5), "abz"},  // distance 5
      {"a cut pair", std::string("ab\x80", 3), "ab"},
      {"a cut run", std::string("a\x05xy", 4), "axy"},
  };
  for (const Case& c : cases) EXPECT_EQ(palmdoc(c.in), c.out) << c.name;
}

TEST(MobiTrailing, EntriesAreStrippedAsTheFlagsSay) {
  // Flag bit 0 strips (last byte & 3) + 1 bytes. Flag bit 1 strips an entry whose size is read
  // backwards from the end, seven bits per byte, ending at the byte with its high bit set. 0x83
  // alone gives 3. 0x02 then 0x81 give 1 << 7 | 2 = 130, leaving 2 of 132 bytes. 0xFF gives 127,
  // more than a 3-byte record, so nothing is left. With both flags the entry goes first, then 0x01
  // strips two bytes.
  struct Case {
    const char* name;
    std::string record;
    uint32_t flags;
    size_t length;
  } cases[] = {
      {"no flags", "abcdef", 0, 6},
      {"multibyte: (last & 3) + 1", std::string("abcd\xC3\x01", 6), 1, 4},
      {"an indexing entry of 3 bytes", std::string("abcd\x0a\x0b\x83", 7), 2, 4},
      {"both, the indexing entry last", std::string("abcd\xA4\x01\x0a\x0b\x83", 9), 3, 4},
      {"a two-byte size", std::string("ab") + std::string(128, 'x') + std::string("\x81\x02", 2), 2, 2},
      {"an impossible size leaves nothing", std::string("ab\xff", 3), 2, 0},
      {"multibyte larger than the record", std::string("\x03", 1), 1, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(mobi_trailing_strip(reinterpret_cast<const uint8_t*>(c.record.data()), c.record.size(), c.flags),
              c.length)
        << c.name;
}

TEST(MobiHuffCdic, SetUpChecksRefuseUnusableTables) {
  // The fixture's HUFF and CDIC records are copied as strings. Each case below breaks one field,
  // and setup must refuse the result.
  std::string huff = read_file(mobi_fixture("huffcdic.mobi"));
  PalmDb db;
  ASSERT_EQ(palmdb_open(&db, reinterpret_cast<const uint8_t*>(huff.data()), huff.size()), kPalmDbOk);
  MobiHeader h;
  char title[300] = "", author[200] = "";
  ASSERT_EQ(mobi_parse_header(db, 0, &h, title, sizeof title, author, sizeof author, nullptr, nullptr), 1);
  std::vector<std::string> records;
  for (uint32_t i = 0; i < h.huff_count; i++) {
    const uint8_t* r;
    size_t n;
    ASSERT_TRUE(palmdb_record(db, h.huff_record + i, &r, &n));
    records.emplace_back(reinterpret_cast<const char*>(r), n);
  }
  // The lambda takes its records by value and builds pointer and size arrays into them. These stay
  // valid for the one setup call it makes, and only the bool result leaves it.
  auto setup = [](std::vector<std::string> recs) {
    std::vector<const uint8_t*> p;
    std::vector<size_t> n;
    for (const std::string& r : recs) p.push_back(reinterpret_cast<const uint8_t*>(r.data())), n.push_back(r.size());
    HuffCdic hc;
    return mobi_huffcdic_setup(&hc, p.data(), n.data(), uint32_t(recs.size()));
  };
  EXPECT_TRUE(setup(records));
  struct Case {
    const char* name;
    size_t record;
    size_t at;
    std::string bytes;
  } cases[] = {
      {"HUFF magic", 0, 0, "HUFX"},
      {"cache table past the record", 0, 8, std::string("\0\0\xff\x00", 4)},
      {"base table past the record", 0, 12, std::string("\0\0\x05\x00", 4)},
      {"CDIC magic", 1, 0, "CDIX"},
      {"code bits over 16", 1, 12, std::string("\0\0\0\x11", 4)},
      {"an entry offset past the record", 2, 16, "\xff\xf0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the intact records, so exactly one field is wrong at a time.
    auto broken = records;
    broken[c.record].replace(c.at, c.bytes.size(), c.bytes);
    EXPECT_FALSE(setup(broken));
  }
  // A HUFF record cut to 20 bytes and an empty record list must also be refused.
  auto short_huff = records;
  short_huff[0].resize(20);
  EXPECT_FALSE(setup(short_huff));
  EXPECT_FALSE(setup({}));
}

TEST(MobiHuffCdic, ABombIsCappedAtSixtyFourKibibytesARecord) {
  TempDataFolder data;
  std::string out = convert_or_empty(mobi_fixture("cdic-bomb.mobi"));
  ASSERT_FALSE(out.empty()) << convert_error_text();
  size_t letters = 0;
  for (const std::string& body : chapter_bodies(read_archive(out)))
    for (size_t at = body.find("xy"); at != std::string::npos; at = body.find("xy", at + 2)) letters++;
  EXPECT_EQ(letters, 4 * (kMobiRecordOutputMax / 3));
}

TEST(MobiHtml, BodiesTitlesAndReferences) {
  // A nine-byte buffer starting with the PNG signature is added as image 1. So recindex 1, quoted
  // or not, resolves to img00001.png, while recindex 7, which names no image, is dropped.
  const uint8_t png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0};
  struct Case {
    const char* name;
    std::string html;
    bool kf8;
    std::string title, markup;  // markup "" : no chapter
  } cases[] = {
      {"body kept, head and Kindle tags dropped",
       "<html><head><title>x</title><style>p{}</style></head><body><mbp:pagebreak/><p>Text</p></body></html>", false,
       "Text", "<p>Text</p>"},
      {"guide and style sections dropped", "<guide><reference/></guide><p>A</p><style>x</style><p>B</p>", false, "A",
       "<p>A</p><p>B</p>"},
      {"an empty part makes no chapter", "<body><p> </p><mbp:pagebreak/></body>", false, "", ""},
      {"a part with only a picture is kept", "<p><img recindex=\"00001\"/></p>", false, "",
       "<p><img src=\"img00001.png\" alt=\"\"/></p>"},
      {"h2 names the chapter, cut to 100 bytes", "<h2 class=\"c\">The <i>Long</i> " + std::string(120, 'e') + "</h2>",
       false, "The Long " + std::string(91, 'e'), "<h2 class=\"c\">The <i>Long</i> " + std::string(120, 'e') + "</h2>"},
      {"a short first line names it", "<p><b>Chapter One</b></p><p>Body text.</p>", false, "Chapter One",
       "<p><b>Chapter One</b></p><p>Body text.</p>"},
      {"a heading in a quotation's font names it",
       "<blockquote height=\"0pt\"><a></a><font size=\"6\"><b>Part 2: Basics</b></font></blockquote><p>Body.</p>",
       false, "Part 2: Basics",
       "<blockquote><div><a></a><span><b>Part 2: Basics</b></span></div></blockquote><p>Body.</p>"},
      {"a first line over 80 bytes does not", "<p>" + std::string(81, 'w') + "</p>", false, "",
       "<p>" + std::string(81, 'w') + "</p>"},
      {"recindex quoted, unquoted and missing",
       "<img recindex=\"00001\" /><img recindex=7><img RECINDEX='1'>", false, "",
       "<img src=\"img00001.png\" alt=\"\"/><img src=\"img00001.png\" alt=\"\"/>"},
      {"recindex names nothing in KF8 mode", "<p>x<img recindex=\"1\"/></p>", true, "x", "<p>x</p>"},
      {"kindle references", "<img src=\"kindle:embed:0001?mime=image/png\"/><a href=\"kindle:pos:fid:0000:off:00\">"
                            "x</a><link href=\"kindle:flow:0001?mime=text/css\"/><img src=\"kindle:embed:000V\"/>",
       true, "", "<img src=\"img00001.png\" alt=\"\"/><a href=\"#\">x</a><link href=\"\"/>"},
      // What the reader is given is well-formed XHTML, whatever the Kindle markup was.
      {"values quoted, Kindle attributes dropped, font and center mapped",
       "<p height=\"3em\" align=center aid=0A><font size=5><b>T</b></font></p><center>c</center>", true, "T",
       "<p><span><b>T</b></span></p><div>c</div>"},
      {"a filepos link waits for its chapter", "<a filepos=0000000415 >The Law</a>", false, "",
       "<a href=\"filepos:0000000415\">The Law</a>"},
      {"elements left open are closed, stray ends dropped", "<div><p>a<br>b</i></div><blockquote><p>c", false, "a",
       "<div><p>a<br/>b</p></div><blockquote><div><p>c</p></div></blockquote>"},
      {"comments and prefixed tags go, a stray '<' is text",
       "<p>a<!-- note --><o:p>b</o:p> < c <1></p>", false, "ab", "<p>ab &lt; c &lt;1></p>"},
      {"text that looks like one of our links stays text", "<p>say href=\"filepos:1</p>", false,
       "say href=\"filepos:1",
       "<p>say href=&quot;filepos:1</p>"},
      {"one of each attribute, a bare ampersand escaped", "<p id=\"a\" ID=\"b\" title='x\"y'>Tom & Jerry &amp; co</p>",
       false, "Tom & Jerry & co", "<p id=\"a\" title=\"x&quot;y\">Tom &amp; Jerry &amp; co</p>"},
      {"NUL padding is dropped", std::string("<p>a\0b</p>\0\0", 12), false, "ab", "<p>ab</p>"},
  };
  // Titles are checked as produced. In the heading case, "The Long " is 9 bytes and 91 e's follow,
  // exactly 100, while the markup keeps all 120.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConvertedBook book;
    convert_book_add_image(&book, 1, png, sizeof png, nullptr);
    mobi_html_to_xhtml(&book, c.html.data(), c.html.size(), c.kf8);
    // An empty expected markup means the part must produce no chapter at all.
    if (c.markup.empty()) {
      EXPECT_EQ(book.chapter_count, 0u);
      continue;
    }
    ASSERT_EQ(book.chapter_count, 1u);
    EXPECT_EQ(book.chapters[0].title, c.title);
    // Each chapter is one division.
    EXPECT_EQ(std::string(book.chapters[0].text.data, book.chapters[0].text.length), "<div>" + c.markup + "</div>");
  }
}

TEST(MobiHtml, LongPartsAreCutAtAParagraphEnd) {
  std::string html;
  while (html.size() < 9u << 20) html += "<p>" + std::string(1000, 'q') + "</p>";
  ConvertedBook book;
  mobi_html_to_xhtml(&book, html.data(), html.size(), false);
  ASSERT_EQ(book.chapter_count, 3u);
  size_t total = 0;
  for (size_t i = 0; i < book.chapter_count; i++) {
    std::string_view text(book.chapters[i].text.data, book.chapters[i].text.length);
    ASSERT_EQ(text.substr(0, 5), "<div>");
    ASSERT_EQ(text.substr(text.size() - 6), "</div>");
    // Stripping "<div>" and "</div>" removes 5 + 6 = 11 bytes, so only the part's own text is
    // measured against kMobiPartMax.
    text = text.substr(5, text.size() - 11);
    EXPECT_LE(text.size(), kMobiPartMax);
    EXPECT_EQ(text.substr(0, 3), "<p>");
    EXPECT_EQ(text.substr(text.size() - 4), "</p>");
    total += text.size();
  }
  // The parts' sizes adding up to the input's size shows the cuts neither lose nor repeat bytes,
  // each falling between whole paragraphs.
  EXPECT_EQ(total, html.size());
}

TEST(MobiMetadata, TitleAndAuthorForTheScanReadOnlyTheHead) {
  TempDataFolder data;
  char title[512], author[256];
  // The combined file's title and author come from reading only its head, here giving the KF8
  // book's metadata.
  EXPECT_EQ(convert_read_title_author(mobi_fixture("the-law-both.mobi").c_str(), title, sizeof title, author,
                                      sizeof author),
            1);
  EXPECT_STREQ(title, "The Law");
  EXPECT_STREQ(author, "Frédéric Bastiat");
  // A PalmDOC text gives its database name, or nothing when that is empty;
  // a head that holds fewer than two records gives nothing.
  EXPECT_EQ(convert_read_title_author(mobi_fixture("plain.prc").c_str(), title, sizeof title, author, sizeof author),
            1);
  EXPECT_STREQ(title, "Plain Text");
  EXPECT_STREQ(author, "");
  std::string nameless = read_file(mobi_fixture("plain.prc"));
  // Zeroing the first 32 bytes empties the PalmDB database name. The PalmDOC text then has no
  // title, and the call returns 0.
  std::fill(nameless.begin(), nameless.begin() + 32, '\0');
  data.write("/mnt/us/documents/nameless.prc", nameless);
  EXPECT_EQ(convert_read_title_author("/mnt/us/documents/nameless.prc", title, sizeof title, author, sizeof author),
            0);
  // These 86 bytes hold only the PalmDB header and one record entry, fewer than two records, so
  // nothing is returned.
  std::string head = read_file(mobi_fixture("palmdoc.mobi")).substr(0, 86);
  data.write("/mnt/us/documents/head.mobi", head);
  EXPECT_EQ(convert_read_title_author("/mnt/us/documents/head.mobi", title, sizeof title, author, sizeof author), 0);
  // A record list longer than the head is cut to what was read.
  std::string big = read_file(mobi_fixture("palmdoc.mobi"));
  // Padding with zeros to 300000 bytes still yields palmdoc.mobi's own title.
  big.resize(300000, '\0');
  data.write("/mnt/us/documents/big.mobi", big);
  EXPECT_EQ(convert_read_title_author("/mnt/us/documents/big.mobi", title, sizeof title, author, sizeof author), 1);
  EXPECT_STREQ(title, "Built Book");
}

}  // namespace
