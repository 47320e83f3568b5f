// Image words: sizes from headers (also headers that lie or are cut short),
// drawing with clipping, the six drawn-image slots, and EPUB covers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "book/book.h"
#include "book/book_fixtures.h"
#include "book/cover.h"
#include "book/epub.h"
#include "book/images.h"
#include "book/xml.h"
#include "book/zip.h"
#include "display/framebuffer.h"

namespace {

// Fixture names are resolved under the images folder of the shared fixture tree.
std::string images_fixture(const char* name) { return fixture_path(std::string("images/") + name); }

// The word index of the image word for an archive path, or -1.
int64_t image_word(const char* path) {
  // Image words carry style kWordImage, and their text holds one marker character before the
  // archive path, so the compare starts at text + 1. The scan covers every word and returns the
  // first match.
  for (uint64_t i = 0; i < book_word_count(); ++i) {
    const Word& w = book_words()[i];
    if (w.style == kWordImage && std::strcmp(w.text + 1, path) == 0) return int64_t(i);
  }
  return -1;
}

// Points the framebuffer at a white test buffer for the life of the object.
class TestScreen {
 public:
  // The whole framebuffer state is saved before it is repointed so the destructor can put it back.
  // The buffer holds one byte per pixel, w * h in all, and starts at 255 (white), so any drawn ink
  // shows against it. Widening to size_t before the multiply keeps the product out of int range.
  TestScreen(int w, int h) : saved_(fb_state()), pixels_(size_t(w) * h, 255) {
    Framebuffer& fb = fb_state();
    fb.pixels = pixels_.data();
    fb.width = w;
    fb.height = h;
  }
  // Restoring the saved state keeps later code from drawing into this vector after it is freed.
  ~TestScreen() { fb_state() = saved_; }
  std::vector<uint8_t>& pixels() { return pixels_; }
  // Clearing between draws lets each draw's pixels be checked on their own.
  void clear() { std::fill(pixels_.begin(), pixels_.end(), 255); }

 private:
  Framebuffer saved_;
  std::vector<uint8_t> pixels_;
};

TEST(ImageSniff, HeadersOfEachKind) {
  // After the 8-byte signature and the IHDR length and type, the width and height are big-endian
  // 32-bit values at bytes 16 to 23: 0x012c is 300 and 200 is 200. The short case stops at 23
  // bytes, so the last height byte is missing.
  const uint8_t png[24] = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                           0, 0, 1, 0x2c, 0, 0, 0, 200};
  // GIF sizes are little-endian 16-bit values after the six-byte signature: 0x2c,0x01 is 300 and
  // 200,0 is 200.
  const uint8_t gif[10] = {'G', 'I', 'F', '8', '9', 'a', 0x2c, 1, 200, 0};
  const uint8_t gif87[10] = {'G', 'I', 'F', '8', '7', 'a', 1, 0, 1, 0};
  // SOI, an APP0 of length 4, a fill byte, an RST, then SOF0 of 480 x 640.
  const uint8_t jpeg[] = {0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 0, 0, 0xFF, 0xFF, 0xD0,
                          0xFF, 0xC0, 0, 17, 8, 0x01, 0xE0, 0x02, 0x80, 3, 0, 0, 0};
  // DHT (C4) is not a frame header; SOF2 after it is.
  const uint8_t jpeg_dht[] = {0xFF, 0xD8, 0xFF, 0xC4, 0, 2, 0xFF, 0xC2, 0, 17, 8, 0, 9, 0, 7, 0, 0, 0};
  // Byte 14 is the info header size (40), and width and height are signed little-endian 32-bit
  // values at 18 and 22. The height bytes encode -10, which must be reported as 10.
  uint8_t bmp[26] = {'B', 'M'};
  bmp[14] = 40;
  bmp[18] = 20;
  bmp[22] = 0xF6, bmp[23] = 0xFF, bmp[24] = 0xFF, bmp[25] = 0xFF;  // -10: rows top-down
  // An info header size of 12 puts 16-bit width and height at 18 and 20, giving 7 x 3.
  uint8_t bmp_core[26] = {'B', 'M'};
  bmp_core[14] = 12;
  bmp_core[18] = 7;
  bmp_core[20] = 3;

  // In the JPEG case the SOF0 length field counts itself; the cut case keeps 16 bytes, which ends
  // at the precision byte, before the size. In the DHT case, SOF2 gives height 0,9 and width 0,7,
  // hence 7 x 9.
  struct Case {
    const char* name;
    const uint8_t* bytes;
    size_t n;
    int result, w, h;
  } cases[] = {
      {"png", png, sizeof png, 1, 300, 200},
      {"png short", png, 23, 0, 0, 0},
      {"gif89a", gif, sizeof gif, 1, 300, 200},
      {"gif87a", gif87, sizeof gif87, 1, 1, 1},
      {"gif short", gif, 9, 0, 0, 0},
      {"jpeg", jpeg, sizeof jpeg, 1, 640, 480},
      {"jpeg cut inside the frame header", jpeg, sizeof jpeg - 8, 0, 0, 0},
      {"jpeg after dht", jpeg_dht, sizeof jpeg_dht, 1, 7, 9},
      {"bmp", bmp, sizeof bmp, 1, 20, 10},
      {"bmp core header", bmp_core, sizeof bmp_core, 1, 7, 3},
      {"bmp short", bmp, 25, 0, 0, 0},
  };
  // Sizes are compared only when sniffing succeeds, since nothing is expected of w and h on
  // failure.
  for (const Case& c : cases) {
    int32_t w = 0, h = 0;
    EXPECT_EQ(image_size_sniff(c.bytes, c.n, &w, &h), c.result) << c.name;
    if (c.result) {
      EXPECT_EQ(w, c.w) << c.name;
      EXPECT_EQ(h, c.h) << c.name;
    }
  }
}

TEST(ImageSniff, LyingAndDamagedHeadersFail) {
  uint8_t png[24] = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  // The width bytes 16 to 19 stay zero while the height becomes 5.
  png[23] = 5;  // width 0
  uint8_t png_negative[24];
  std::memcpy(png_negative, png, 24);
  // Setting the top bit of the big-endian width makes it too large for int32_t.
  png_negative[16] = 0x80;  // width beyond 31 bits
  const uint8_t gif_zero[10] = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 4, 0};
  const uint8_t jpeg_no_ff[] = {0xFF, 0xD8, 0x00, 0xE0, 0, 4, 0, 0, 0, 0, 0, 0, 0};
  const uint8_t jpeg_short_length[] = {0xFF, 0xD8, 0xFF, 0xE0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  // The JPEG segment length counts its own two bytes, so 1 is impossible. The SOF0 case gives
  // height 0 and width 9.
  const uint8_t jpeg_zero_size[] = {0xFF, 0xD8, 0xFF, 0xC0, 0, 17, 8, 0, 0, 0, 9, 0, 0};
  // A segment length that points far past the end must not be followed.
  const uint8_t jpeg_far[] = {0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};
  uint8_t bmp_negative_width[26] = {'B', 'M'};
  bmp_negative_width[14] = 40;
  // All four width bytes 0xFF give a width of -1, and the height is 1.
  std::memset(bmp_negative_width + 18, 0xFF, 4);
  bmp_negative_width[22] = 1;
  const uint8_t text[] = "just some text here";
  struct Case {
    const char* name;
    const uint8_t* bytes;
    size_t n;
  } cases[] = {
      {"png zero width", png, sizeof png},
      {"png width over 31 bits", png_negative, sizeof png_negative},
      {"gif zero width", gif_zero, sizeof gif_zero},
      {"jpeg marker without FF", jpeg_no_ff, sizeof jpeg_no_ff},
      {"jpeg length below 2", jpeg_short_length, sizeof jpeg_short_length},
      {"jpeg zero size", jpeg_zero_size, sizeof jpeg_zero_size},
      {"jpeg length past the end", jpeg_far, sizeof jpeg_far},
      {"bmp negative width", bmp_negative_width, sizeof bmp_negative_width},
      {"text", text, sizeof text},
      {"nothing", text, 0},
  };
  for (const Case& c : cases) {
    int32_t w = -1, h = -1;
    EXPECT_EQ(image_size_sniff(c.bytes, c.n, &w, &h), 0) << c.name;
  }
  // A null buffer with null outputs must return 0 whatever length is passed.
  EXPECT_EQ(image_size_sniff(nullptr, 10, nullptr, nullptr), 0);
}

// Each test first opens images.epub so image_word can find its words. TearDown passes nullptr to
// book_images_open to release the archive that image sizes and drawing read from.
class ImageWords : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(book_open(images_fixture("images.epub").c_str()), 1) << book_last_error(); }
  void TearDown() override { book_images_open(nullptr); }
};

TEST_F(ImageWords, SizesFromTheArchive) {
  struct Case {
    const char* path;
    int result, w, h;
  } cases[] = {
      {"OEBPS/img/a.png", 1, 40, 30},
      {"OEBPS/img/b.gif", 1, 33, 17},
      {"OEBPS/img/c.jpg", 1, 64, 48},
      {"OEBPS/img/d.bmp", 1, 20, 10},
      {"OEBPS/img/progressive.jpg", 1, 64, 48},  // frame header beyond the first 2 KiB
      {"OEBPS/img/grey.pgm", 1, 7, 5},           // no known header: the whole entry
      {"OEBPS/img/huge.png", 0, 0, 0},           // claims more pixels than any picture may decode to
      {"OEBPS/img/zero.png", 0, 0, 0},
      {"OEBPS/img/junk.png", 0, 0, 0},
      {"OEBPS/img/cut.jpg", 0, 0, 0},
      {"OEBPS/img/missing.png", 0, 0, 0},
  };
  for (const Case& c : cases) {
    int64_t word = image_word(c.path);
    ASSERT_GE(word, 0) << c.path;
    for (int round = 0; round < 2; ++round) {  // the second answer comes from the cache
      int32_t w = 0, h = 0;
      EXPECT_EQ(image_word_size(uint64_t(word), &w, &h), c.result) << c.path;
      if (c.result) {
        EXPECT_EQ(w, c.w) << c.path;
        EXPECT_EQ(h, c.h) << c.path;
      }
    }
  }
  int32_t w = 0, h = 0;
  EXPECT_EQ(image_word_size(0, &w, &h), 0);  // a text word
  // book_word_count() is one past the last word and must be refused.
  EXPECT_EQ(image_word_size(book_word_count(), &w, &h), 0);
}

TEST_F(ImageWords, FailedSizesStayFailed) {
  // A failed size is cached just like a successful one, as the swapped archive below shows.
  uint64_t zero = uint64_t(image_word("OEBPS/img/zero.png"));
  uint64_t png = uint64_t(image_word("OEBPS/img/a.png"));
  int32_t w = 0, h = 0;
  EXPECT_EQ(image_word_size(zero, &w, &h), 0);
  EXPECT_EQ(image_word_size(png, &w, &h), 1);
  // With the archive swapped for one holding none of these entries, answers
  // can only come from the size cache.
  book_images_open(images_fixture("cover-none.epub").c_str());
  EXPECT_EQ(image_word_size(zero, &w, &h), 0);
  EXPECT_EQ(image_word_size(png, &w, &h), 1);
  EXPECT_EQ(w, 40);
  book_images_open(nullptr);
  EXPECT_EQ(image_word_size(png, &w, &h), 0);  // no archive held
}

TEST_F(ImageWords, DrawingClipsToTheScreen) {
  TestScreen screen(100, 80);
  uint64_t png = uint64_t(image_word("OEBPS/img/a.png"));
  ASSERT_EQ(image_word_draw(png, 0, 0, 40, 30), 1);
  std::vector<uint8_t> whole(screen.pixels());
  int ink = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) ink += whole[size_t(y) * 100 + x] != 255;
  // More than 600 of the 1200 pixels in the 40 x 30 box must hold ink.
  EXPECT_GT(ink, 600);
  EXPECT_EQ(whole[size_t(30) * 100 + 5], 255);  // nothing below the box

  screen.clear();
  // Drawn 20 pixels to the left, screen columns 0 to 19 must match columns 20 to 39 of the
  // unclipped draw, and column 20 must stay white.
  ASSERT_EQ(image_word_draw(png, -20, 0, 40, 30), 1);
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 20; ++x) ASSERT_EQ(screen.pixels()[size_t(y) * 100 + x], whole[size_t(y) * 100 + x + 20]);
    ASSERT_EQ(screen.pixels()[size_t(y) * 100 + 20], 255);
  }

  screen.clear();
  // The box runs to (120, 100) on a 100 x 80 screen, so screen (99, 79) shows image pixel (19, 9).
  ASSERT_EQ(image_word_draw(png, 80, 70, 40, 30), 1);  // only the top-left 20 x 10 shows
  EXPECT_EQ(screen.pixels()[size_t(70) * 100 + 80], whole[0]);
  EXPECT_EQ(screen.pixels()[size_t(79) * 100 + 99], whole[size_t(9) * 100 + 19]);

  screen.clear();
  // Boxes wholly off screen still report success, but must write nothing.
  EXPECT_EQ(image_word_draw(png, 0, 80, 40, 30), 1);  // below the screen
  EXPECT_EQ(image_word_draw(png, -40, 0, 40, 30), 1);  // left of it
  for (uint8_t p : screen.pixels()) ASSERT_EQ(p, 255);

  // A box of zero width is refused.
  EXPECT_EQ(image_word_draw(png, 0, 0, 0, 30), 0);
  EXPECT_EQ(image_word_draw(0, 0, 0, 40, 30), 0);  // a text word
}

TEST_F(ImageWords, UndecodableImagesDrawNothing) {
  TestScreen screen(64, 64);
  for (const char* path : {"OEBPS/img/huge.png", "OEBPS/img/junk.png", "OEBPS/img/missing.png",
                           "OEBPS/img/cut.jpg"}) {
    EXPECT_EQ(image_word_draw(uint64_t(image_word(path)), 0, 0, 64, 64), 0) << path;
  }
  // Failed draws must leave the whole screen white.
  for (uint8_t p : screen.pixels()) ASSERT_EQ(p, 255);
  // A box larger than any decoded image may be is refused before allocating.
  EXPECT_EQ(image_word_draw(uint64_t(image_word("OEBPS/img/a.png")), 0, 0, 100000, 100000), 0);
}

TEST_F(ImageWords, SixDrawnImagesStayInTheirSlots) {
  TestScreen screen(200, 200);
  uint64_t gif = uint64_t(image_word("OEBPS/img/b.gif"));
  // Slots are keyed by word and box size, so widths 50 to 56 make seven distinct images for six
  // slots, and the width-50 one is evicted.
  for (int i = 0; i < 7; ++i) ASSERT_EQ(image_word_draw(gif, 0, 0, 50 + i, 50), 1);
  // Without the archive only cached images can still be drawn: the first of
  // the seven was pushed out.
  book_images_open(images_fixture("cover-none.epub").c_str());
  EXPECT_EQ(image_word_draw(gif, 0, 0, 50, 50), 0);
  for (int i = 1; i < 7; ++i) EXPECT_EQ(image_word_draw(gif, 0, 0, 50 + i, 50), 1) << i;
  // The same word at another box size is another image.
  EXPECT_EQ(image_word_draw(gif, 0, 0, 56, 51), 0);
  // Reopening a book empties the slots.
  ASSERT_EQ(book_open(images_fixture("images.epub").c_str()), 1);
  // The 56 x 50 image was cached before the book was reopened; failing now shows the slots were
  // emptied.
  book_images_open(images_fixture("cover-none.epub").c_str());
  EXPECT_EQ(image_word_draw(gif, 0, 0, 56, 50), 0);
}

TEST_F(ImageWords, ReopenedArchiveServesImages) {
  book_images_open(nullptr);
  int32_t w = 0, h = 0;
  uint64_t jpg = uint64_t(image_word("OEBPS/img/c.jpg"));
  // With no archive held and this size not yet asked for in this test, the query must fail.
  EXPECT_EQ(image_word_size(jpg, &w, &h), 0);
  book_images_open(images_fixture("images.epub").c_str());
  EXPECT_EQ(image_word_size(jpg, &w, &h), 1);
  EXPECT_EQ(w, 64);
  book_images_open(images_fixture("no-such.epub").c_str());
  // Opening a file that does not exist leaves no archive held, rather than keeping the previous
  // one.
  EXPECT_EQ(book_archive(), nullptr);
}

// The cover's entry and its size as the header gives it.
struct CoverInfo {
  std::string entry;
  int32_t w = 0, h = 0;
};

// Opens the archive, locates the package document, which also fills package_path, and asks
// epub_cover_entry for the cover's archive path. That path's entry is then extracted and its
// header sniffed. The defaults are returned on any failure, and the zip is closed on every path
// once it has opened.
CoverInfo cover_info(const std::string& path) {
  CoverInfo info;
  BookZip zip;
  if (!book_zip_open(&zip, path.c_str())) return info;
  char package_path[kEpubPathSize];
  ZipBytes package = epub_find_opf(zip, package_path);
  char entry[kEpubPathSize];
  if (package && epub_cover_entry(package.c_str(), package_path, entry)) {
    info.entry = entry;
    ZipBytes image = book_zip_extract(zip, entry);
    if (image) image_size_sniff(reinterpret_cast<const uint8_t*>(image.c_str()), image.size, &info.w, &info.h);
  }
  book_zip_close(&zip);
  return info;
}

// Entries are compared exactly, so spaces, case and folder names in the package's reference must
// come through unchanged. An empty expected entry means the book names no cover.
TEST(EpubCover, FoundEachWayBooksNameIt) {
  struct Case {
    std::string book;
    const char* entry;
    int w, h;
  } cases[] = {
      {fixture_path("books/alice-in-wonderland.epub"),
       "OEBPS/@public@vhost@g@gutenberg@html@files@11@11-h@images@cover.jpg", 800, 1104},
      {fixture_path("books/pride-and-prejudice.epub"), "", 0, 0},
      {fixture_path("books/seitseman-veljesta.epub"), "EPUB/media/kivi-cover.jpg", 600, 900},
      {fixture_path("books/the-law.epub"), "EPUB/media/law-cover.jpg", 600, 900},
      {images_fixture("cover-meta.epub"), "OEBPS/art/pic.jpg", 60, 90},
      {images_fixture("cover-property.epub"), "OEBPS/pic.jpg", 60, 90},
      {images_fixture("cover-fallback.epub"), "OEBPS/Images/The COVER.jpg", 60, 90},
      {images_fixture("cover-none.epub"), "", 0, 0},
      {images_fixture("images.epub"), "", 0, 0},
  };
  for (const Case& c : cases) {
    CoverInfo info = cover_info(c.book);
    EXPECT_EQ(info.entry, c.entry) << c.book;
    EXPECT_EQ(info.w, c.w) << c.book;
    EXPECT_EQ(info.h, c.h) << c.book;
  }
}

TEST(EpubCover, DrawsFittedIntoTheThumbnail) {
  // 800 x 1104 into 200 x 300: scale 0.25 gives 200 x 276, centred 12 rows down.
  std::vector<uint8_t> grey(200 * 300, 0);
  ASSERT_EQ(epub_cover(fixture_path("books/alice-in-wonderland.epub").c_str(), grey.data(), 200, 300), 1);
  // Rows 0, 11, 288 and 299 are the outer and inner rows of the top and bottom margins, which must
  // stay white.
  for (int y : {0, 11, 288, 299})
    for (int x = 0; x < 200; ++x) ASSERT_EQ(grey[size_t(y) * 200 + x], 255) << x << "," << y;
  int ink = 0;
  for (int y = 12; y < 288; ++y)
    for (int x = 0; x < 200; ++x) ink += grey[size_t(y) * 200 + x] < 200;
  // More than 2000 pixels darker than 200 are required inside the 200 x 276 picture area.
  EXPECT_GT(ink, 2000);

  // The buffer is filled with 7 so that any write by a failed cover call shows.
  std::vector<uint8_t> untouched(50 * 50, 7);
  EXPECT_EQ(epub_cover(fixture_path("books/pride-and-prejudice.epub").c_str(), untouched.data(), 50, 50), 0);
  EXPECT_EQ(epub_cover(images_fixture("cover-none.epub").c_str(), untouched.data(), 50, 50), 0);
  EXPECT_EQ(epub_cover(fixture_epub("not-a-zip.epub").c_str(), untouched.data(), 50, 50), 0);
  EXPECT_EQ(epub_cover(fixture_epub("no-container.epub").c_str(), untouched.data(), 50, 50), 0);
  for (uint8_t p : untouched) ASSERT_EQ(p, 7);
  // A zero-width thumbnail is refused even for a book whose cover can be found.
  EXPECT_EQ(epub_cover(images_fixture("cover-meta.epub").c_str(), untouched.data(), 0, 50), 0);
}

}  // namespace
