// The top bar's hit bands, slider arithmetic and progress text, and one
// session through the bar.
#include <gtest/gtest.h>

#include <string>

#include "reader/reader_session.h"
#include "reader/top_bar.h"

namespace {

constexpr int kW = 1072;

TEST(TopBar, TapBands) {
  struct Case {
    int x, y;
    TopBarAction want;
  } cases[] = {
      {500, 10, kTopBarQuickSettings}, {500, 87, kTopBarQuickSettings}, {10, 100, kTopBarLibrary},
      {200, 150, kTopBarBackJump},     {400, 150, kTopBarGoTo},          {600, 150, kTopBarTextOptions},
      {800, 150, kTopBarSearch},       {1071, 199, kTopBarMore},         {500, 200, kTopBarBackJump},
      {500, 255, kTopBarBackJump},     {500, 256, kTopBarSlider},        {500, 305, kTopBarSlider},
      {500, 306, kTopBarClose},        {500, 1400, kTopBarClose},
  };
  for (const Case& c : cases) EXPECT_EQ(top_bar_hit(c.x, c.y, kW), c.want) << c.x << "," << c.y;
}

TEST(TopBar, SliderPages) {
  EXPECT_EQ(top_bar_slider_page(500, 1, kW), 0u) << "a one-page book";
  EXPECT_EQ(top_bar_slider_page(10, 300, kW), 0u) << "left of the track clamps to its start";
  EXPECT_EQ(top_bar_slider_page(48, 300, kW), 0u);
  EXPECT_EQ(top_bar_slider_page(1071, 300, kW), 299u) << "the far right opens the last page";
  EXPECT_EQ(top_bar_slider_page(kW / 2, 301, kW), 150u);
}

TEST(TopBar, ProgressText) {
  char out[kTopBarProgressMax];
  EXPECT_STREQ(top_bar_progress_text(out, sizeof out, 111, 300, true, 39),
               "37%   \xC2\xB7   Page 112 of 300   \xC2\xB7   back to 40");
  EXPECT_STREQ(top_bar_progress_text(out, sizeof out, 0, 1, false, 0), "100%   \xC2\xB7   Page 1 of 1");
  char small[20];
  EXPECT_STREQ(top_bar_progress_text(small, sizeof small, 111, 300, false, 0), "") << "does not fit: empty";
}

TEST_F(ReaderSession, TopBarSliderRecordsBackPageAndBackSwaps) {
  open("pride-and-prejudice.epub");
  uint64_t count = reader_page_count();
  tap(kW / 2, 40);       // open the bar
  tap(kW - 10, 280);     // the slider's far right: the last page
  tap(kW / 2, 220);      // the progress line: back
  tap(kW / 2, 220);      // and forth
  tap(kW / 2, 800);      // close
  EXPECT_EQ(pass(), kEventTap);
  EXPECT_EQ(page(), count - 1);
  ASSERT_TRUE(reader_state().back_page.present);
  EXPECT_EQ(reader_state().back_page.index, 0u);
  EXPECT_EQ(app_state().screen, kScreenReader);
}

TEST_F(ReaderSession, TopBarLibraryLeavesTheBookLoaded) {
  open("pride-and-prejudice.epub");
  tap(kW / 2, 40);
  tap(20, 150);  // "Library"
  EXPECT_EQ(pass(), kEventTap);
  EXPECT_EQ(app_state().screen, kScreenHome);
  EXPECT_EQ(reader_state().book_open, 1);
}

TEST_F(ReaderSession, TopBarDrawsLabelsAndTheAccentTrack) {
  open("pride-and-prejudice.epub");
  top_bar_draw();
  const Framebuffer& fb = fb_state();
  EXPECT_EQ(fb.class_map[277 * kW + 500], kPixelAccent) << "the slider track";
  EXPECT_EQ(fb.pixels[305 * kW + 500], 0) << "the bottom rule";
  size_t ink = 0;
  for (int y = 120; y < 170; y++)
    for (int x = 0; x < kW; x++) ink += fb.pixels[y * kW + x] < 128;
  EXPECT_GT(ink, 2000u) << "the six labels";
}

}  // namespace
