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

// A knob dragged right never turns the page back, a drag goes by where it
// was released, and a tap on the knob keeps its page.
TEST(TopBar, SliderDragFollowsTheKnob) {
  const int track = kW - 2 * kTopBarSideMargin;
  for (uint64_t count : {2ull, 7ull, 300ull, 977ull, 5000ull}) {
    for (uint64_t page = 0; page < count; page += count / 7 + 1) {
      int32_t knob = kTopBarSideMargin + static_cast<int32_t>(static_cast<uint64_t>(track) * page / (count - 1));
      if (count <= static_cast<uint64_t>(track)) EXPECT_EQ(top_bar_slider_page(knob, count, kW), page) << count;
      EXPECT_GE(top_bar_slider_drag(knob, knob + 3, page, count, kW), page) << count << " page " << page;
      EXPECT_LE(top_bar_slider_drag(knob, knob - 3, page, count, kW), page) << count << " page " << page;
      EXPECT_EQ(top_bar_slider_drag(knob, kW, page, count, kW), count - 1);
      EXPECT_EQ(top_bar_slider_drag(knob, 0, page, count, kW), 0u);
    }
  }
}

TEST_F(ReaderSession, TopBarSliderDragToTheRightMovesForward) {
  open("pride-and-prejudice.epub");
  const uint64_t count = reader_page_count();
  const int track = kW - 2 * kTopBarSideMargin;
  reader_state().current_page = 3;
  int knob = kTopBarSideMargin + static_cast<int>(static_cast<uint64_t>(track) * 3 / (count - 1));
  tap(kW / 2, 40);                  // open the bar
  touch(knob, 278, knob + 2, 282, 300);  // a short drag of the knob to the right
  tap(kW / 2, 800);                 // close
  EXPECT_EQ(pass(), kEventTap);
  EXPECT_GE(page(), 3u) << "dragging right never turns back";

  // Released far to the right, below the bar: the page where it was let go.
  tap(kW / 2, 40);
  int to = kTopBarSideMargin + track / 2;
  touch(knob, 278, to, 600, 500);
  tap(kW / 2, 800);
  EXPECT_EQ(pass(), kEventTap);
  EXPECT_EQ(page(), top_bar_slider_page(to, count, kW));
  EXPECT_GT(page(), 3u);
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
