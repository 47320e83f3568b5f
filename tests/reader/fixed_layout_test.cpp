// Fixed-layout books in the reader: page turns by gesture with the pages on
// both sides drawn ahead, the saved page, the footer, comic pages marked as
// pictures, and PDF highlights shaded from their rectangle notes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "book/book.h"
#include "book/contents.h"
#include "book/fixed.h"
#include "book/notes.h"
#include "book/pdf.h"
#include "book/position.h"
#include "display/framebuffer.h"
#include "reader/page_draw.h"
#include "reader_session.h"

namespace {

constexpr int kW = 1072;
constexpr int kH = 1448;

std::string fixed_fixture(const char* name) { return std::string(FOLIVEX_TEST_DIR) + "/fixtures/" + name; }

class FixedLayoutReader : public ReaderSession {
 protected:
  void open_fixed(const char* name) {
    path_ = fixed_fixture(name);
    reader_open_book(path_.data(), path_.size());
    ASSERT_EQ(reader_state().book_open, 1) << book_last_error();
    ASSERT_EQ(book_is_fixed_layout(), 1u);
  }
  static int px(int x, int y) { return fb_state().pixels[static_cast<size_t>(y) * kW + x]; }
  static int cls(int x, int y) { return fb_class_map()[static_cast<size_t>(y) * kW + x]; }
  static uint64_t dark_in(int x0, int y0, int x1, int y1) {
    uint64_t n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += px(x, y) < 128;
    return n;
  }
  std::string path_;
};

TEST_F(FixedLayoutReader, TurnsShowPagesDrawnAhead) {
  open_fixed("pdf/mime-info.pdf");
  EXPECT_EQ(reader_page_count(), 17u);
  EXPECT_EQ(page(), 0u);
  tap(kW / 2, kH / 2);                     // forward
  tap(kW / 2, kH / 2);                     // forward
  touch(300, kH / 2, 700, kH / 2, 200);    // swipe to the right: back
  tap(kW - 40, kH / 2);                    // right edge press: forward

  uint64_t fresh = fixed_fresh_renders();
  EXPECT_EQ(pass(), kEventTap);  // draws page 0, draws page 1 ahead, waits
  EXPECT_EQ(page(), 1u);
  EXPECT_EQ(fixed_fresh_renders() - fresh, 2u);
  EXPECT_EQ(pass(), kEventTap);  // page 1 from the cache; 2 ahead (0 is cached)
  EXPECT_EQ(page(), 2u);
  EXPECT_EQ(fixed_fresh_renders() - fresh, 3u);
  EXPECT_EQ(pass(), kEventTap);  // page 2 from the cache; 3 ahead, 1 kept
  EXPECT_EQ(page(), 1u);
  EXPECT_EQ(fixed_fresh_renders() - fresh, 4u);
  EXPECT_EQ(pass(), kEventEdgePress);  // page 1 from the cache; 0 drawn again in place of 3
  EXPECT_EQ(page(), 2u);
  EXPECT_EQ(fixed_fresh_renders() - fresh, 5u);
  reader_loop_draw();
  reader_loop_after_present();
  EXPECT_EQ(fixed_fresh_renders() - fresh, 5u) << "page 2 stayed cached";
  int32_t size = 0;
  EXPECT_EQ(position_load(path_.c_str(), &size), 2u);
  // The page sits below the top bar, the footer below it.
  const FixedView& v = fixed_view();
  EXPECT_GE(v.box_y, 96);
  EXPECT_GT(dark_in(v.box_x, v.box_y, v.box_x + v.box_w, v.box_y + v.box_h), 5000u);
  EXPECT_GT(dark_in(40, kH - 60, 400, kH - 10), 50u) << "Page 3 of 17";
  EXPECT_EQ(cls(v.box_x + 10, v.box_y + 10), kPixelText);
}

TEST_F(FixedLayoutReader, PageKeysTurnOnePage) {
  open_fixed("pdf/text.pdf");
  key_press(kKeyNextPage);
  key_press(kKeyNextPage);
  key_press(kKeyNextPage);  // stays on the last page
  key_press(kKeyPreviousPage);
  for (uint64_t want : {1u, 2u, 2u, 1u}) {
    EXPECT_EQ(pass(), kEventKey);
    EXPECT_EQ(page(), want);
  }
}

TEST_F(FixedLayoutReader, SavedPageBeyondTheEndOpensTheLastPage) {
  std::string path = fixed_fixture("pdf/text.pdf");
  ASSERT_TRUE(position_save(path.c_str(), 99, 40));
  open_fixed("pdf/text.pdf");
  EXPECT_EQ(page(), 2u);
  EXPECT_STREQ(book_title(), "Harbour Lights");
}

// MuPDF takes longer to resolve a large outline than to open the document,
// so the first page shows without it; the contents list reads it once.
TEST_F(FixedLayoutReader, OutlineIsReadWhenTheContentsAreFirstShown) {
  uint64_t loads = pdf_outline_loads();
  open_fixed("pdf/text.pdf");
  reader_draw_page();
  EXPECT_EQ(pdf_outline_loads(), loads);
  ASSERT_EQ(contents_count(), 3u);
  EXPECT_STREQ(contents_rows()[1].text, "The Stair");
  EXPECT_EQ(contents_rows()[2].value, 2u);
  EXPECT_EQ(pdf_outline_count(), 3u);
  EXPECT_EQ(pdf_outline_loads(), loads + 1);
  // A document closed before anyone asked for its outline leaves none behind.
  open_fixed("pdf/hundred.pdf");
  open_fixed("pdf/text.pdf");
  fixed_close();
  EXPECT_EQ(pdf_outline_count(), 0u);
  EXPECT_EQ(pdf_outline_loads(), loads + 1);
}

TEST_F(FixedLayoutReader, ComicPagesArePictures) {
  open_fixed("cbz/comic.cbz");
  reader_state().current_page = 1;
  reader_draw_page();
  int x, y, w, h;
  ASSERT_EQ(fixed_page_rect(&x, &y, &w, &h), 1);
  EXPECT_EQ(cls(x + w / 2, y + h / 2), kPixelPicture);
  EXPECT_EQ(cls(x + w / 2, kH - 20), kPixelText) << "the footer stays text";
}

TEST_F(FixedLayoutReader, HighlightRectangleIsShadedOnItsPage) {
  open_fixed("pdf/text.pdf");
  reader_draw_page();
  // The word "keeper" on page 1, as a long press selects it.
  int x = 0, y = 0, l, t, r, b;
  fixed_page_to_screen(800, 710, &x, &y);
  char text[256];
  ASSERT_EQ(pdf_word_at_point(0, x, y, &l, &t, &r, &b, text, sizeof text), 1);
  ASSERT_STREQ(text, "keeper");
  int32_t x0, y0, x1, y1;
  fixed_screen_to_page(l, t, &x0, &y0);
  fixed_screen_to_page(r, b, &x1, &y1);
  std::string note = "@r" + std::to_string(x0) + "," + std::to_string(y0) + "," + std::to_string(x1) + "," +
                     std::to_string(y1) + "|keeper";
  ASSERT_EQ(highlight_add(0, 1, note.c_str()), 1);
  ASSERT_EQ(highlight_add(0, 1, "@r1,2,3|not a rectangle"), 1);
  reader_draw_page();
  // White paper inside the box turns grey 200; the box reaches 2 px out.
  int shaded = 0, inside = 0;
  for (int yy = t; yy < b; ++yy)
    for (int xx = l; xx < r; ++xx) {
      inside++;
      shaded += px(xx, yy) <= 200;
    }
  EXPECT_EQ(shaded, inside);
  EXPECT_LE(px(l - 1, (t + b) / 2), 200);
  EXPECT_EQ(px(l - 6, t - 6), 255);
  // Not on the next page.
  reader_state().current_page = 1;
  reader_draw_page();
  EXPECT_GT(px(l - 1, (t + b) / 2), 200);
}

}  // namespace
