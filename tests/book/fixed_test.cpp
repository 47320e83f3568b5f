// Fixed-layout documents: opening and its messages, the CBZ page table,
// rendering with the cache of drawn screens, coordinate maps, PDF search,
// the word under a point, outline, metadata and covers.
#include "book/fixed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "book/book.h"
#include "book/contents.h"
#include "book/one_page_pdf.h"
#include "book/pdf.h"
#include "book/test_zip.h"
#include "display/framebuffer.h"
#include "support/temp_data_folder.h"

namespace {

// Fixture paths hang off FOLIVEX_TEST_DIR, which the build passes in, with PDF and CBZ fixtures in
// sibling folders.
std::string pdf_fixture(const char* name) { return std::string(FOLIVEX_TEST_DIR) + "/fixtures/pdf/" + name; }
std::string cbz_fixture(const char* name) { return std::string(FOLIVEX_TEST_DIR) + "/fixtures/cbz/" + name; }

// Reads the whole file as raw bytes. A missing file leaves the stream failed and the iterator
// range empty, so the result is an empty string rather than an error.
std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Before each test the rotation is reset and the display is initialised; after each test both the
// fixed-layout document and the book are closed, so no open document carries from one test into
// the next.
class FixedTest : public ::testing::Test {
 protected:
  // Rotation is set before display_init so the framebuffer always has the same orientation; the
  // box positions asserted below, such as x = (1072 - 951) / 2, assume that unrotated screen.
  void SetUp() override {
    fb_set_rotation(0);
    ASSERT_TRUE(display_init(true));
  }
  void TearDown() override {
    fixed_close();
    book_close();
  }
  // Writes into the temporary data folder under the device's documents path and returns that
  // device path, which is what the open functions take. folder_.host turns the same path into the
  // host file when a test needs a raw FILE.
  std::string write_file(const char* name, const std::string& bytes) {
    std::string path = std::string("/mnt/us/documents/") + name;
    folder_.write(path, bytes);
    return path;
  }
  // Both helpers index row-major with the framebuffer width as stride: px gives the grey value and
  // cls the pixel's class, which tells picture pixels from text pixels.
  static int px(int x, int y) { return fb_state().pixels[static_cast<size_t>(y) * fb_state().width + x]; }
  static int cls(int x, int y) { return fb_class_map()[static_cast<size_t>(y) * fb_state().width + x]; }

  TempDataFolder folder_;
};

// Each bad input must return 0, give its own message and leave the page count at 0, even though
// nothing was open before.
TEST_F(FixedTest, OpeningFailuresGiveTheirMessages) {
  const std::string not_opened = "This kind of file does not open in this version of Velloran Vuv";
  std::string text_pdf = read_all(pdf_fixture("text.pdf"));
  // The catalog and page tree parse, but the page tree has an empty Kids array and Count 0, so the
  // file is a PDF with no pages.
  std::string empty_pdf =
      "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\n"
      "endobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n";
  // The only image-like name in this ZIP is a hidden dot-file, so the page filter keeps nothing
  // and the archive is not taken for a comic.
  TestZip images_free;
  images_free.add("readme.txt", "no pictures here", 0);
  images_free.add("comic/.hidden.jpg", "xx", 0);
  // In the cases, "late.pdf" puts 1100 spaces before the signature, pushing it past the first 1024
  // bytes; the 500-byte prefix test further down is the counterpart that opens.
  struct Case {
    const char* name;
    std::string path;
    std::string message;
  } cases[] = {
      {"missing file", "/mnt/us/documents/absent.pdf", "Cannot open the file"},
      {"three bytes", write_file("short.pdf", "%PD"), not_opened},
      {"plain text", write_file("text.cbz", std::string(2000, 'a')), not_opened},
      {"%PDF after byte 1024", write_file("late.pdf", std::string(1100, ' ') + text_pdf), not_opened},
      {"password", pdf_fixture("locked.pdf"), "Password-protected PDFs are not supported"},
      {"no pages", write_file("empty.pdf", empty_pdf), "PDF has no pages"},
      {"ZIP without page images", write_file("bare.cbz", images_free.bytes()), not_opened},
      {"ZIP cut inside its first page", write_file("cut.cbz", read_all(cbz_fixture("comic.cbz")).substr(0, 2000)),
       "This file is incomplete or damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(book_open_fixed(c.path.c_str()), 0);
    EXPECT_EQ(std::string(book_last_error()), c.message);
    EXPECT_EQ(fixed_page_count(), 0);
  }
}

// A comic cut short (its directory lost) opens with the pages before the
// cut; the page the cut went through is left out.
TEST_F(FixedTest, ComicCutShortOpensWithThePagesBeforeTheCut) {
  std::string whole = read_all(cbz_fixture("comic.cbz"));
  // Keeping all but the last byte loses only the end of the central directory, so all three pages
  // still come back. Keeping 9000 bytes leaves only the first page whole.
  struct Case {
    size_t keep;
    int pages;
  } cases[] = {{whole.size() - 1, 3}, {9000, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keep);
    std::string path = write_file("cut.cbz", whole.substr(0, c.keep));
    ASSERT_EQ(book_open_fixed(path.c_str()), 1) << book_last_error();
    EXPECT_EQ(fixed_page_count(), c.pages);
    // Renders into a private 300 x 400 buffer, which proves the recovered first page really
    // decodes and is not just listed.
    std::vector<uint8_t> screen(300 * 400, 255);
    EXPECT_EQ(fixed_render_page(0, screen.data(), 300, 400), 1) << book_last_error();
    // The book is closed before the next case writes over the same cut.cbz path.
    book_close();
  }
}

TEST_F(FixedTest, GarbagePdfIsReportedNotCrashed) {
  // A signature, 3000 filler bytes and a startxref offset far past the end give no usable
  // cross-reference. Either message is accepted because the test does not fix which stage gives
  // up, only that it fails cleanly.
  std::string path = write_file("junk.pdf", "%PDF-1.7\n" + std::string(3000, '\x01') + "\nstartxref\n99999\n%%EOF");
  EXPECT_EQ(book_open_fixed(path.c_str()), 0);
  std::string error = book_last_error();
  EXPECT_TRUE(error == "This PDF could not be opened" || error == "PDF has no pages") << error;
}

TEST_F(FixedTest, PdfSignatureWithinTheFirstKilobyteOpens) {
  // 500 junk bytes keep the signature within the first kilobyte, so the file is still sniffed as a
  // PDF.
  std::string path = write_file("junk-first.pdf", std::string(500, '#') + read_all(pdf_fixture("text.pdf")));
  ASSERT_EQ(book_open_fixed(path.c_str()), 1) << book_last_error();
  EXPECT_EQ(fixed_page_count(), 3);
}

TEST_F(FixedTest, BookOpenDispatchesByKindAndSniffsTheContent) {
  // An .xps that is a ZIP of page images opens as a comic; a PDF named .cbz
  // opens as a PDF: the bytes decide, not the name.
  std::string xps = write_file("scans.xps", read_all(cbz_fixture("comic.cbz")));
  // The upper-case extension also keeps the kind decision from resting on a lower-case name match.
  std::string pdf_as_cbz = write_file("text.CBZ", read_all(pdf_fixture("text.pdf")));
  // book_open is the general entry point. A fixed-layout result has pages but no flowing words,
  // hence the zero word count.
  ASSERT_EQ(book_open(xps.c_str()), 1) << book_last_error();
  EXPECT_EQ(book_is_fixed_layout(), 1u);
  EXPECT_EQ(book_fixed_page_count(), 3);
  EXPECT_EQ(book_word_count(), 0u);
  ASSERT_EQ(book_open(pdf_as_cbz.c_str()), 1) << book_last_error();
  EXPECT_EQ(book_fixed_page_count(), 3);
  EXPECT_STREQ(book_title(), "Harbour Lights");
  // Opening another book closes the fixed-layout one.
  ASSERT_EQ(book_open((std::string(FOLIVEX_TEST_DIR) + "/fixtures/epub/handmade.epub").c_str()), 1)
      << book_last_error();
  // After the EPUB opens, the fixed-layout state is gone: the page count is 0 and drawing page 0
  // fails.
  EXPECT_EQ(book_is_fixed_layout(), 0u);
  EXPECT_EQ(fixed_page_count(), 0);
  EXPECT_EQ(book_render_fixed_page(0), 0);
}

TEST_F(FixedTest, PdfOpensWithMetadataAndOutline) {
  ASSERT_EQ(book_open_fixed(pdf_fixture("text.pdf").c_str()), 1) << book_last_error();
  EXPECT_EQ(book_is_fixed_layout(), 1u);
  EXPECT_EQ(book_fixed_page_count(), 3);
  EXPECT_STREQ(fixed_title(), "Harbour Lights");  // trimmed
  EXPECT_STREQ(book_title(), "Harbour Lights");
  EXPECT_STREQ(book_author(), "Mira Kallio");
  ASSERT_EQ(pdf_outline_count(), 3u);
  const PdfOutlineEntry* e = pdf_outline_entries();
  // Pages are zero-based, and level counts the nesting depth, so "The Stair" under Chapter One is
  // level 1.
  struct Row {
    const char* title;
    uint32_t page, level;
  } rows[] = {{"Chapter One", 0, 0}, {"The Stair", 1, 1}, {"Chapter Two", 2, 0}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_STREQ(e[i].title, rows[i].title);
    EXPECT_EQ(e[i].page, rows[i].page);
    EXPECT_EQ(e[i].level, rows[i].level);
  }
  // Copies the open outline into contents rows. Per the row checks, value carries the page and
  // extra carries the level.
  contents_from_pdf_outline();
  ASSERT_EQ(contents_count(), 3u);
  EXPECT_STREQ(contents_rows()[1].text, "The Stair");
  EXPECT_EQ(contents_rows()[1].value, 1u);
  EXPECT_EQ(contents_rows()[1].extra, 1u);
  EXPECT_EQ(contents_rows()[2].value, 2u);
  // fixed_close also empties the outline, so a rebuild afterwards gives zero contents rows instead
  // of stale ones.
  fixed_close();
  EXPECT_EQ(pdf_outline_count(), 0u);
  EXPECT_EQ(fixed_page_count(), 0);
  contents_from_pdf_outline();
  EXPECT_EQ(contents_count(), 0u);
}

TEST_F(FixedTest, RealPdfOutlineResolvesPages) {
  ASSERT_EQ(book_open_fixed(pdf_fixture("mime-info.pdf").c_str()), 1) << book_last_error();
  EXPECT_EQ(fixed_page_count(), 17);
  ASSERT_GT(pdf_outline_count(), 10u);
  const PdfOutlineEntry* e = pdf_outline_entries();
  EXPECT_STREQ(e[0].title, "1. Introduction");
  EXPECT_EQ(e[0].level, 0u);
  EXPECT_STREQ(e[1].title, "1.1. Version");
  EXPECT_EQ(e[1].level, 1u);
  // last_page holds the previous entry's page, so each entry is checked not to point backwards.
  // Ending above page 5 shows the pages truly resolved and did not all fall to 0.
  uint32_t last_page = 0;
  for (uint32_t i = 0; i < pdf_outline_count(); ++i) {
    EXPECT_GE(e[i].page, last_page) << e[i].title;  // the outline follows the pages
    EXPECT_LT(e[i].page, 17u);
    last_page = e[i].page;
  }
  EXPECT_GT(last_page, 5u);
}

// A comic has no metadata, so the title becomes the file's base name and the author stays empty.
TEST_F(FixedTest, TitleFallsBackToTheFileName) {
  ASSERT_EQ(book_open_fixed(cbz_fixture("comic.cbz").c_str()), 1) << book_last_error();
  EXPECT_STREQ(book_title(), "comic.cbz");
  EXPECT_STREQ(book_author(), "");
}

// cbz_read_pages scans the archive through an open FILE and its size. Names that differ only in
// case are all kept, in name order. Method 0 is stored and 8 is deflate, as ZIP defines them.
TEST_F(FixedTest, CbzListsOnlyPageImagesIgnoringCase) {
  FILE* f = std::fopen(cbz_fixture("comic.cbz").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::vector<CbzPage> pages;
  uint64_t size = std::filesystem::file_size(cbz_fixture("comic.cbz"));
  ASSERT_TRUE(cbz_read_pages(f, size, &pages));
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_STREQ(pages[0].name, "comic/Page01.JPG");
  EXPECT_STREQ(pages[1].name, "comic/page02.jpg");
  EXPECT_STREQ(pages[2].name, "comic/PAGE03.png");
  EXPECT_EQ(pages[0].method, 0);
  EXPECT_EQ(pages[1].method, 8);
  // Each page read back must be exactly uncompressed_size bytes long, and the caller releases the
  // buffer with free.
  for (const CbzPage& p : pages) {
    size_t length = 0;
    uint8_t* bytes = cbz_read_image(f, size, p, &length);
    EXPECT_NE(bytes, nullptr) << p.name;
    EXPECT_EQ(length, p.uncompressed_size);
    std::free(bytes);
  }
  std::fclose(f);
}

// A comic past 4 GiB may hold an entry whose compressed size is 4 GiB - 1:
// its buffer must be sized in 64 bits, not wrap to nothing and be overrun.
TEST_F(FixedTest, CbzPageOfFourGibibytesLessOneIsNotReadIntoAnEmptyBuffer) {
  std::string host = folder_.host("/mnt/us/documents/sparse.cbz");
  {
    std::string header(30, '\0');
    // Only the four-byte local header signature is set; the other 26 header bytes stay zero.
    header.replace(0, 4, "PK\x03\x04", 4);
    std::ofstream(host, std::ios::binary) << header;
  }
  std::filesystem::resize_file(host, uint64_t{128} << 20);  // sparse: the read ends there
  FILE* f = std::fopen(host.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  CbzPage page{};
  // The file size passed below is 6 GiB, so a compressed size of 4 GiB - 1 cannot be rejected as
  // larger than the file. The read has to fail on the short sparse file instead of allocating a
  // wrapped, tiny size.
  page.compressed_size = 0xFFFFFFFFu;
  page.uncompressed_size = 100;
  page.method = 8;
  // length starts non-zero so the test can see that a failed read resets it to 0.
  size_t length = 1;
  EXPECT_EQ(cbz_read_image(f, uint64_t{6} << 30, page, &length), nullptr);
  EXPECT_EQ(length, 0u);
  std::fclose(f);
}

// As the cases show, cbz_is_page_entry accepts jpg, jpeg, png, gif, bmp and webp in any case, and
// dots in folder names. It refuses other extensions, dot-files at any depth, anything under
// __MACOSX, method 12, directory entries, and sizes of 80 MiB (83886080 bytes) or more.
TEST_F(FixedTest, CbzPageFilterAndNameOrder) {
  struct Case {
    const char* path;
    uint16_t method;
    uint32_t size;
    bool page;
  } cases[] = {
      {"001.jpg", 0, 10, true},          {"a/B.JPEG", 8, 10, true},         {"x.Png", 8, 10, true},
      {"x.gif", 0, 10, true},            {"x.bmp", 0, 10, true},            {"x.webp", 0, 10, true},
      {"notes.txt", 0, 10, false},       {"a/.hidden.jpg", 0, 10, false},   {".hidden.jpg", 0, 10, false},
      {"a.b/c.jpg", 0, 10, true},        {"__MACOSX/a/p.jpg", 8, 10, false}, {"x.jpg", 12, 10, false},
      {"big.jpg", 0, 83886079, true},    {"huge.jpg", 0, 83886080, false},  {"dir/", 0, 0, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(cbz_is_page_entry(c.path, std::strlen(c.path), c.method, c.size), c.page) << c.path;
  // cbz_name_compare returns negative, zero or positive like strcmp, ignores case, and sorts a
  // name before any longer name it prefixes.
  EXPECT_LT(cbz_name_compare("page01.jpg", "PAGE02.jpg"), 0);
  EXPECT_EQ(cbz_name_compare("ABC.jpg", "abc.JPG"), 0);
  EXPECT_GT(cbz_name_compare("b.jpg", "A.jpg"), 0);
  EXPECT_LT(cbz_name_compare("a", "ab"), 0);
  // Numbers by value, as pages are numbered without leading zeros.
  const char* natural[] = {"p1.jpg", "P2.jpg", "p9.jpg", "p010.jpg", "p10a.jpg", "p11.jpg", "p100.jpg",
                           "v2/p1.jpg", "v10/p1.jpg"};
  // Each name must sort before the next, so a run of digits compares by value: p9 < p010 < p10a <
  // p11 < p100, and in a folder name too (v2 before v10).
  for (size_t k = 1; k < std::size(natural); k++)
    EXPECT_LT(cbz_name_compare(natural[k - 1], natural[k]), 0) << natural[k - 1] << " " << natural[k];
  // Leading zeros do not change a number's value. Digit runs too long for a 64-bit integer still
  // compare equal to themselves and by value against each other.
  EXPECT_EQ(cbz_name_compare("p07.jpg", "p7.jpg"), 0);
  EXPECT_EQ(cbz_name_compare("p99999999999999999999999.jpg", "p99999999999999999999999.jpg"), 0);
  EXPECT_GT(cbz_name_compare("p100000000000000000000000.jpg", "p99999999999999999999999.jpg"), 0);
}

TEST_F(FixedTest, CbzEntryClaimingMoreThanTheFileIsNoPage) {
  TestZip zip;
  zip.add("a.png", "real bytes are not needed here", 0);
  zip.add("b.png", "these neither", 0);
  // Index 1 is the second entry added, b.png. It alone is dropped, while a.png stays a page.
  zip.set_compressed_size(1, 0x7FFFFFF0u);  // b.png claims 2 GiB of data
  std::string path = write_file("claim.cbz", zip.bytes());
  FILE* f = std::fopen(folder_.host(path).c_str(), "rb");
  std::vector<CbzPage> pages;
  // The size passed is the real archive length, which b.png's claimed 2 GiB far exceeds.
  ASSERT_TRUE(cbz_read_pages(f, zip.bytes().size(), &pages));
  std::fclose(f);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_STREQ(pages[0].name, "a.png");
}

// Both entries are listed as pages because listing does not decode them, yet neither draws: the
// first is not a picture and the second has a corrupted local header.
TEST_F(FixedTest, CbzPageThatCannotBeDecodedIsReported) {
  TestZip zip;
  zip.add("001.jpg", "this is not a picture", 8);
  zip.add("002.png", "nor is this", 0);
  zip.corrupt_local_header(1);
  std::string path = write_file("broken.cbz", zip.bytes());
  ASSERT_EQ(book_open_fixed(path.c_str()), 1) << book_last_error();
  EXPECT_EQ(fixed_page_count(), 2);
  for (uint64_t page : {0u, 1u}) {
    EXPECT_EQ(book_render_fixed_page(page), 0);
    EXPECT_STREQ(book_last_error(), "This page could not be drawn");
    // After a failed draw the middle of the screen is still white, so no half-drawn page is left
    // showing.
    EXPECT_EQ(px(fb_state().width / 2, fb_state().height / 2), 255);
  }
  // Page 2 equals the page count, the first out-of-range index. 2^40 checks that a large 64-bit
  // number is not cut down to a valid small page.
  EXPECT_EQ(book_render_fixed_page(2), 0);
  EXPECT_STREQ(book_last_error(), "Page out of range");
  EXPECT_EQ(book_render_fixed_page(uint64_t{1} << 40), 0);
  EXPECT_STREQ(book_last_error(), "Page out of range");
}

TEST_F(FixedTest, CbzJpegWithAnOverfullHuffmanTableIsNotDecoded) {
  // A Huffman table whose symbol counts add up to more than 256 would make
  // the JPEG decoder write past its table: the page is refused instead.
  FILE* f = std::fopen(cbz_fixture("comic.cbz").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::vector<CbzPage> pages;
  ASSERT_TRUE(cbz_read_pages(f, std::filesystem::file_size(cbz_fixture("comic.cbz")), &pages));
  size_t length = 0;
  // Pulls the first page's JPEG bytes out of the comic so they can be patched in memory.
  uint8_t* raw = cbz_read_image(f, std::filesystem::file_size(cbz_fixture("comic.cbz")), pages[0], &length);
  std::fclose(f);
  ASSERT_NE(raw, nullptr);
  std::string jpeg(reinterpret_cast<char*>(raw), length);
  std::free(raw);
  int w = 0, h = 0;
  // The unpatched JPEG decodes, so any later refusal comes from the patch alone.
  uint8_t* good = image_decode_grey(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size(), &w, &h);
  ASSERT_NE(good, nullptr);
  std::free(good);
  // After FF C4 come a two-byte length and a one-byte class/id, so dht + 5 is the first of the
  // table's 16 code-length counts.
  size_t dht = jpeg.find("\xFF\xC4");
  ASSERT_NE(dht, std::string::npos);
  for (int i = 0; i < 16; ++i) jpeg[dht + 5 + i] = 17;  // 272 symbols
  // Both the header probe and the full decode refuse the patched table.
  EXPECT_FALSE(image_info_from_memory(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size(), &w, &h));
  EXPECT_EQ(image_decode_grey(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size(), &w, &h), nullptr);
  // Packed into a fresh comic, the same bytes still open, because listing does not decode, but
  // drawing the page reports failure.
  TestZip zip;
  zip.add("001.jpg", jpeg, 8);
  std::string path = write_file("overfull.cbz", zip.bytes());
  ASSERT_EQ(book_open_fixed(path.c_str()), 1);
  EXPECT_EQ(book_render_fixed_page(0), 0);
  EXPECT_STREQ(book_last_error(), "This page could not be drawn");
}

TEST_F(FixedTest, CbzPageIsDrawnAsPictureInItsBox) {
  ASSERT_EQ(book_open_fixed(cbz_fixture("comic.cbz").c_str()), 1);
  ASSERT_EQ(fixed_page_count(), 3);
  for (uint64_t page = 0; page < 3; ++page) {
    SCOPED_TRACE(page);
    ASSERT_EQ(book_render_fixed_page(page), 1) << book_last_error();
    int x, y, w, h;
    // Returns 1 for a picture page. Worked example: 120 rows fitted to 1268 gives width 90 * 1268
    // / 120 = 951, and centring that on 1072 gives x = 60.
    EXPECT_EQ(fixed_page_rect(&x, &y, &w, &h), 1);
    // 90 x 120 pixels fitted into 1008 x 1268: the height decides.
    EXPECT_EQ(h, 1268);
    EXPECT_EQ(w, 951);
    EXPECT_EQ(y, 96);
    EXPECT_EQ(x, (1072 - 951) / 2);
    // The box's corners are picture class, while the pixels just left of and just above it keep
    // the text class.
    EXPECT_EQ(cls(x + 5, y + 5), kPixelPicture);
    EXPECT_EQ(cls(x + w - 1, y + h - 1), kPixelPicture);
    EXPECT_EQ(cls(x - 1, y + 5), kPixelText);
    EXPECT_EQ(cls(x, y - 1), kPixelText);
    uint64_t dark = 0;
    for (int j = y; j < y + h; j += 7)
      for (int i = x; i < x + w; i += 7) dark += px(i, j) < 128;
    EXPECT_GT(dark, 1000u);
  }
}

TEST_F(FixedTest, PdfPageIsFittedBelowTheTopBarAndKeepsTextClass) {
  ASSERT_EQ(book_open_fixed(pdf_fixture("text.pdf").c_str()), 1);
  ASSERT_EQ(book_render_fixed_page(0), 1) << book_last_error();
  int x, y, w, h;
  // Returns 0 for a PDF page, which is not a picture, yet the outputs still carry the page box
  // used below.
  EXPECT_EQ(fixed_page_rect(&x, &y, &w, &h), 0);
  // 420 x 595 points into 1008 x 1268: scale 1268 / 595.
  EXPECT_NEAR(fixed_view().scale, 1268.0f / 595.0f, 1e-4);
  EXPECT_EQ(h, 1268);
  // Worked example: 420 * 1268 / 595 = 895.06, which rounds to 895.
  EXPECT_EQ(w, static_cast<int>(420 * (1268.0 / 595.0) + 0.5));
  // The page lies between the top bar (below y 96) and the bottom bar (its end at least 70 pixels
  // above the screen's bottom).
  EXPECT_GE(y, 96);
  EXPECT_LE(y + h, fb_state().height - 70);
  uint64_t dark = 0, picture = 0;
  for (int j = 0; j < fb_state().height; ++j)
    for (int i = 0; i < fb_state().width; ++i) {
      dark += px(i, j) < 128;
      // A PDF page marks no pixel as picture, so the count of non-text pixels must be zero.
      picture += cls(i, j) != kPixelText;
    }
  EXPECT_GT(dark, 2000u);
  EXPECT_EQ(picture, 0u);
  // Nothing is drawn into the bars.
  for (int i = 0; i < fb_state().width; ++i) {
    EXPECT_EQ(px(i, 50), 255);
    EXPECT_EQ(px(i, fb_state().height - 40), 255);
  }
}

// Drawn screens are cached and fixed_fresh_renders counts real draws. Trace: 5 and 6 are drawn
// (2); 5 is a hit; 7 takes the third slot (3); 8 evicts 6 (4); 5 and 7 are hits; 6 is drawn again
// (5).
TEST_F(FixedTest, ThreeDrawnScreensStayCached) {
  ASSERT_EQ(book_open_fixed(pdf_fixture("hundred.pdf").c_str()), 1);
  ASSERT_EQ(fixed_page_count(), 100);
  uint64_t before = fixed_fresh_renders();
  ASSERT_EQ(book_render_fixed_page(5), 1);
  // Copies page five's first drawing so the cached screen can be compared byte for byte with it.
  std::vector<uint8_t> five(fb_state().pixels, fb_state().pixels + fb_state().width * fb_state().height);
  ASSERT_EQ(book_render_fixed_page(6), 1);
  ASSERT_EQ(book_render_fixed_page(5), 1);
  EXPECT_EQ(fixed_fresh_renders() - before, 2u);
  EXPECT_EQ(std::memcmp(five.data(), fb_state().pixels, five.size()), 0);
  ASSERT_EQ(book_render_fixed_page(7), 1);  // third slot
  ASSERT_EQ(book_render_fixed_page(8), 1);  // replaces 6, the least recently used
  EXPECT_EQ(fixed_fresh_renders() - before, 4u);
  ASSERT_EQ(book_render_fixed_page(5), 1);
  ASSERT_EQ(book_render_fixed_page(7), 1);
  EXPECT_EQ(fixed_fresh_renders() - before, 4u);
  ASSERT_EQ(book_render_fixed_page(6), 1);
  EXPECT_EQ(fixed_fresh_renders() - before, 5u);
  // Another screen size is another screen.
  std::vector<uint8_t> small(600 * 800);
  // The same page at 600 x 800 is a new draw, so the cache key includes the screen size.
  ASSERT_EQ(fixed_render_page(6, small.data(), 600, 800), 1);
  EXPECT_EQ(fixed_fresh_renders() - before, 6u);
}

// fixed_prefetch_page draws into the cache without showing the page. Here 10, 11 and 9 fill three
// slots.
TEST_F(FixedTest, LookAheadKeepsThePagesOnBothSides) {
  ASSERT_EQ(book_open_fixed(pdf_fixture("hundred.pdf").c_str()), 1);
  int W = fb_state().width, H = fb_state().height;
  ASSERT_EQ(book_render_fixed_page(10), 1);
  ASSERT_EQ(fixed_prefetch_page(11, W, H), 1);
  ASSERT_EQ(fixed_prefetch_page(9, W, H), 1);
  uint64_t before = fixed_fresh_renders();
  ASSERT_EQ(book_render_fixed_page(11), 1);
  // A plain least-recently-used choice would drop 10, the page drawn first; the cache keeps 10
  // instead, since it is the page just before the current 11.
  ASSERT_EQ(fixed_prefetch_page(12, W, H), 1);  // replaces 9, not 10
  EXPECT_EQ(fixed_fresh_renders() - before, 1u);
  ASSERT_EQ(book_render_fixed_page(10), 1);
  ASSERT_EQ(book_render_fixed_page(12), 1);
  EXPECT_EQ(fixed_fresh_renders() - before, 1u);
  // Page 100 is past the last page (0 to 99), so the prefetch fails.
  EXPECT_EQ(fixed_prefetch_page(100, W, H), 0);
}

TEST_F(FixedTest, CoordinateMapsFollowTheView) {
  // 420 x 595 points on a 904 x 1370 screen: box 840 x 1190, scale 2.
  ASSERT_EQ(book_open_fixed(pdf_fixture("text.pdf").c_str()), 1);
  std::vector<uint8_t> screen(904 * 1370);
  // Worked example: 420 * 2 = 840 fits 904 and 595 * 2 = 1190 fits the height left between the
  // bars, so the scale is exactly 2.
  ASSERT_EQ(fixed_render_page(0, screen.data(), 904, 1370), 1);
  const FixedView& v = fixed_view();
  ASSERT_FLOAT_EQ(v.scale, 2.0f);
  int32_t x = 0, y = 0;
  // Page coordinates come out in tenths of a point: 20 screen pixels / scale 2 = 10 points = 100,
  // and 7 pixels = 3.5 points = 35.
  fixed_screen_to_page(v.box_x, v.box_y, &x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  fixed_screen_to_page(v.box_x + 20, v.box_y + 7, &x, &y);
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 35);
  int sx = 0, sy = 0;
  // The inverse map lands back on the same screen pixels.
  fixed_page_to_screen(100, 35, &sx, &sy);
  EXPECT_EQ(sx, v.box_x + 20);
  EXPECT_EQ(sy, v.box_y + 7);
  // Without a drawn page there is no scale: no division by it.
  fixed_close();
  // With no view left, the outputs are set to 0, 0.
  fixed_screen_to_page(300, 400, &x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
}

TEST_F(FixedTest, SearchKeepsOneHitPer80Characters) {
  ASSERT_EQ(book_open_fixed(pdf_fixture("text.pdf").c_str()), 1);
  int32_t pages[16], indexes[16];
  // "Old" and "old" 21 characters apart on page 1: one hit. "lantern" on
  // page 2 at the first line and again after four long lines: two.
  struct Case {
    const char* query;
    int32_t first, end;
    std::vector<int32_t> pages;
  } cases[] = {
      {"old", 0, 3, {0}},
      {"LANTERN", 0, 3, {1, 1}},
      {"lantern", 0, 1, {}},
      {"keeper climbs", 0, 3, {0}},
      {"stair  each", 0, 3, {0}},  // runs of spaces in the query count as one
      {"water The keeper", 0, 3, {0}},  // across a line end
      {"old man", -5, 99, {0}},         // matches "Old Man" of Old Mannheim first
      {"no such words", 0, 3, {}},
      {"", 0, 3, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    // pdf_search takes the query, a first page, an end page that is excluded, output arrays of
    // pages and character indexes, and their capacity. It returns how many hits it wrote. The end
    // of 1 keeps the page-2 lanterns out, and -5..99 is clamped to the real pages.
    int32_t n = pdf_search(c.query, c.first, c.end, pages, indexes, 16);
    ASSERT_EQ(n, static_cast<int32_t>(c.pages.size()));
    for (int32_t i = 0; i < n; ++i) EXPECT_EQ(pages[i], c.pages[i]);
  }
  ASSERT_EQ(pdf_search("lantern", 0, 3, pages, indexes, 16), 2);
  // The two hits on one page are at least 80 characters apart, which is the one-hit-per-80
  // spacing.
  EXPECT_GE(indexes[1] - indexes[0], 80);
  // The capacity caps the hits written; a capacity of 0 or a null query gives 0.
  EXPECT_EQ(pdf_search("lantern", 0, 3, pages, indexes, 1), 1);
  EXPECT_EQ(pdf_search("lantern", 0, 3, pages, indexes, 0), 0);
  EXPECT_EQ(pdf_search(nullptr, 0, 3, pages, indexes, 16), 0);
}

TEST_F(FixedTest, SearchFindsAWordOnEveryTenthPage) {
  ASSERT_EQ(book_open_fixed(pdf_fixture("hundred.pdf").c_str()), 1);
  int32_t pages[32], indexes[32];
  // Hits fall on pages 3, 13, ... 93. Limited to pages 20 to 49 that leaves 23, 33 and 43, and the
  // match ignores case.
  ASSERT_EQ(pdf_search("Lighthouse", 0, 100, pages, indexes, 32), 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(pages[i], 3 + 10 * i);
  EXPECT_EQ(pdf_search("lighthouse", 20, 50, pages, indexes, 32), 3);
  EXPECT_EQ(pages[0], 23);
}

TEST_F(FixedTest, SearchNeedsAnOpenPdf) {
  int32_t pages[4], indexes[4];
  // Search answers 0 both when nothing is open and when the open document is a comic.
  EXPECT_EQ(pdf_search("page", 0, 3, pages, indexes, 4), 0);
  ASSERT_EQ(book_open_fixed(cbz_fixture("comic.cbz").c_str()), 1);
  EXPECT_EQ(pdf_search("page", 0, 3, pages, indexes, 4), 0);
}

// The screen point of a place given in points from the page's top-left.
void page_point_to_screen(float x_pt, float y_pt, int* x, int* y) {
  // fixed_page_to_screen takes tenths of a point, as the coordinate test above shows, hence the
  // factor 10.
  fixed_page_to_screen(static_cast<int32_t>(x_pt * 10), static_cast<int32_t>(y_pt * 10), x, y);
}

TEST_F(FixedTest, WordAtPointGivesTheWordAndItsBox) {
  ASSERT_EQ(book_open_fixed(pdf_fixture("text.pdf").c_str()), 1);
  ASSERT_EQ(book_render_fixed_page(0), 1);
  // Line 2 ("The keeper climbs ...") has its baseline 75 points from the
  // top; 12-point Helvetica, so its middle is about 71 points down.
  char text[256];
  int l = 0, t = 0, r = 0, b = 0;
  int x = 0, y = 0;
  page_point_to_screen(40 + 40, 71, &x, &y);  // inside "keeper" (starts near 62 pt)
  // Takes the page and a screen point. On a hit it returns 1, the word's text and its box in
  // screen pixels, which must enclose the point.
  ASSERT_EQ(pdf_word_at_point(0, x, y, &l, &t, &r, &b, text, sizeof text), 1);
  EXPECT_STREQ(text, "keeper");
  EXPECT_LT(l, x);
  EXPECT_GT(r, x);
  EXPECT_LT(t, y);
  EXPECT_GT(b, y);
  // On the soft-hyphenated word of line 3: the word without its hyphen.
  page_point_to_screen(40 + 30, 91, &x, &y);
  ASSERT_EQ(pdf_word_at_point(0, x, y, &l, &t, &r, &b, text, sizeof text), 1);
  EXPECT_STREQ(text, "example");
  // Between "The" and "keeper": the space itself.
  int left_of_keeper = 0;
  page_point_to_screen(40 + 40, 71, &x, &y);
  // This call only serves to get the left edge of "keeper"; 3 pixels left of it is the gap between
  // words.
  pdf_word_at_point(0, x, y, &left_of_keeper, &t, &r, &b, text, sizeof text);
  EXPECT_EQ(pdf_word_at_point(0, left_of_keeper - 3, y, &l, &t, &r, &b, text, sizeof text), 0);
  EXPECT_STREQ(text, "");
  // Far from any text, a wrong page, a small buffer.
  page_point_to_screen(300, 400, &x, &y);
  EXPECT_EQ(pdf_word_at_point(0, x, y, &l, &t, &r, &b, text, sizeof text), 0);
  // Page 3 is past the last of three pages, and -1 is refused as well.
  EXPECT_EQ(pdf_word_at_point(3, x, y, &l, &t, &r, &b, text, sizeof text), 0);
  EXPECT_EQ(pdf_word_at_point(-1, x, y, &l, &t, &r, &b, text, sizeof text), 0);
  EXPECT_EQ(pdf_word_at_point(0, x, y, &l, &t, &r, &b, text, 3), 0);
}

// A word stretched far past the page (a damaged or hostile text matrix)
// gives a box clamped well within the int range, its edges in order, not an
// overflowed conversion.
TEST_F(FixedTest, WordStretchedFarPastThePageKeepsAnOrderedBox) {
  // The text matrix stretches the glyphs horizontally by three billion, so the word's box would
  // run far past the page.
  std::string content = "BT /F1 12 Tf 3000000000 0 0 1 40 500 Tm (Wide) Tj ET";
  std::string pdf = one_page_pdf(content);
  ASSERT_EQ(book_open_fixed(write_file("wide.pdf", pdf).c_str()), 1);
  ASSERT_EQ(book_render_fixed_page(0), 1);
  int x = 0, y = 0, l = 0, t = 0, r = 0, b = 0;
  page_point_to_screen(41, 90, &x, &y);  // just right of the word's start, on its line
  char text[256];
  ASSERT_EQ(pdf_word_at_point(0, x, y, &l, &t, &r, &b, text, sizeof text), 1);
  EXPECT_STREQ(text, "Wide");
  // Within reach of int arithmetic on them (a width, a middle).
  EXPECT_LE(l, r);
  EXPECT_LE(t, b);
  EXPECT_GE(l, -(1 << 28));
  EXPECT_LE(r, 1 << 28);
}

TEST_F(FixedTest, TitleAuthorAndCoverOfFilesNotOpen) {
  char title[512], author[256];
  // Reads the title and author of a file without opening it into the reader. A comic succeeds with
  // an empty title, and the locked PDF returns 0.
  EXPECT_EQ(fixed_read_title_author(pdf_fixture("text.pdf").c_str(), title, sizeof title, author, sizeof author), 1);
  EXPECT_STREQ(title, "Harbour Lights");
  EXPECT_STREQ(author, "Mira Kallio");
  EXPECT_EQ(fixed_read_title_author(cbz_fixture("comic.cbz").c_str(), title, sizeof title, author, sizeof author), 1);
  EXPECT_STREQ(title, "");
  EXPECT_EQ(fixed_read_title_author(pdf_fixture("locked.pdf").c_str(), title, sizeof title, author, sizeof author), 0);

  std::vector<uint8_t> cover(300 * 420);
  for (const std::string& path : {pdf_fixture("text.pdf"), cbz_fixture("comic.cbz")}) {
    SCOPED_TRACE(path);
    // Prefilling with 7 means the white bands checked below must have been written by the cover
    // drawing itself.
    std::fill(cover.begin(), cover.end(), 7);
    ASSERT_EQ(document_cover(path.c_str(), cover.data(), 300, 420), 1);
    int dark = 0;
    for (uint8_t g : cover) dark += g < 128;
    EXPECT_GT(dark, 100);
  }
  // The comic's 90 x 120 page is 300 x 400 at this size, centred: white bands above and below.
  for (int x = 0; x < 300; ++x) EXPECT_EQ(cover[x], 255);
  std::fill(cover.begin(), cover.end(), 7);
  // The locked PDF gives no cover, just as it gives no title.
  EXPECT_EQ(document_cover(pdf_fixture("locked.pdf").c_str(), cover.data(), 300, 420), 0);
  // A document open in the reader stays open while covers are made.
  ASSERT_EQ(book_open_fixed(pdf_fixture("hundred.pdf").c_str()), 1);
  // Making a cover of another file must not disturb the open document: its 100 pages and its last
  // page still draw.
  ASSERT_EQ(document_cover(pdf_fixture("text.pdf").c_str(), cover.data(), 300, 420), 1);
  EXPECT_EQ(fixed_page_count(), 100);
  EXPECT_EQ(book_render_fixed_page(99), 1);
}

TEST(FixedUtf16, ConvertsUnitsToUtf8) {
  struct Case {
    const char* name;
    std::vector<uint16_t> units;
    size_t cap;
    std::string out;
  } cases[] = {
      {"ascii", {'a', 'b', 'c'}, 16, "abc"},
      {"stops at NUL", {'a', 0, 'b'}, 16, "a"},
      {"two and three bytes", {0xE4, 0x20AC}, 16, "\xC3\xA4\xE2\x82\xAC"},
      {"surrogate pair", {0xD83D, 0xDE00}, 16, "\xF0\x9F\x98\x80"},
      {"lone high surrogate", {0xD83D, 'x'}, 16, "\xED\xA0\xBD" "x"},
      {"lone low surrogate", {0xDE00}, 16, "\xED\xB8\x80"},
      {"fewer than five bytes left", {'a', 'b', 'c', 'd'}, 7, "abc"},
      {"no room at all", {'a'}, 4, ""},
  };
  // Cases show that unpaired surrogates become three-byte sequences rather than being dropped.
  // Conversion stops once fewer than five bytes of room remain, so a cap of 7 holds only "abc" and
  // a cap of 4 holds nothing.
  for (const Case& c : cases) {
    char out[32];
    // Prefilling with 'z' would expose a missing terminator as trailing z's in the compared
    // string.
    std::memset(out, 'z', sizeof out);
    fixed_utf16_to_utf8(c.units.data(), c.units.size(), out, c.cap);
    EXPECT_EQ(std::string(out), c.out) << c.name;
  }
}

}  // namespace
