// Grey and pixel class to colour: the three palettes in both modes, and the
// present that converts the framebuffer's own class map.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "display/framebuffer.h"
#include "platform/linux/window.h"
#include "platform/platform.h"

namespace {

struct Rgb {
  int r, g, b;
};

Rgb convert_one(uint8_t grey, uint8_t cls, bool dark) {
  uint8_t out[4] = {0, 0, 0, 0};
  platform_convert_frame(&grey, &cls, 1, 1, dark, out);
  EXPECT_EQ(out[3], 255);
  return {out[2], out[1], out[0]};
}

}  // namespace

TEST(Palette, ThreeClassesInBothModes) {
  struct Case {
    uint8_t grey, cls;
    bool dark;
    Rgb want;
  } cases[] = {
      {0, 0, false, {29, 41, 37}},      // text ink
      {255, 0, false, {236, 238, 238}}, // paper
      {128, 0, false, {132, 139, 137}}, // 41 + 197 x 128 / 255 = 139.9 truncated
      {255, 0, true, {29, 41, 37}},     // dark: white paper shows dark
      {0, 0, true, {236, 238, 238}},    // and black text light
      {200, 1, false, {200, 200, 200}}, // pictures keep their grey
      {200, 1, true, {200, 200, 200}},
      {0, 2, false, {169, 98, 66}},     // accent ink on light paper
      {255, 2, false, {236, 238, 238}},
      {0, 2, true, {169, 98, 66}},      // accent ink on dark paper
      {255, 2, true, {29, 41, 37}},
      {100, 2, false, {196, 153, 134}}, // 236 - 67 x 155 / 255 = 195.3 truncated toward zero
      {7, 9, false, {34, 46, 42}},      // an unknown class shows as text
  };
  for (const Case& c : cases) {
    Rgb got = convert_one(c.grey, c.cls, c.dark);
    EXPECT_EQ(got.r, c.want.r) << (int)c.grey << "/" << (int)c.cls << "/" << c.dark;
    EXPECT_EQ(got.g, c.want.g) << (int)c.grey << "/" << (int)c.cls << "/" << c.dark;
    EXPECT_EQ(got.b, c.want.b) << (int)c.grey << "/" << (int)c.cls << "/" << c.dark;
  }
}

TEST(Palette, NoClassMapMeansText) {
  uint8_t grey[3] = {0, 128, 255};
  uint8_t out[12];
  platform_convert_frame(grey, nullptr, 3, 1, false, out);
  EXPECT_EQ(out[0], 37);  // blue first
  EXPECT_EQ(out[1], 41);
  EXPECT_EQ(out[2], 29);
  EXPECT_EQ(out[8], 238);
  EXPECT_EQ(out[10], 236);
}

TEST(Present, ConvertsTheFramebufferWithItsClasses) {
  Framebuffer& fb = fb_state();
  const int w = 4, h = 2;
  std::vector<uint8_t> pixels = {0, 255, 200, 0, 255, 255, 255, 0};
  std::vector<uint8_t> classes = {0, 0, 1, 2, 0, 0, 0, 0};
  Framebuffer saved = fb;
  fb.pixels = pixels.data();
  fb.class_map = classes.data();
  fb.width = w;
  fb.height = h;
  int sw = 0, sh = 0;
  ASSERT_EQ(platform_screen_size(&sw, &sh), 1);
  EXPECT_EQ(sw, 1072);  // the host frame before the first present
  EXPECT_EQ(sh, 1448);

  platform_present(pixels.data(), w, h, true, 2, false);
  std::vector<uint8_t> out(w * h * 4);
  int ow = 0, oh = 0;
  ASSERT_TRUE(window_copy_frame(out.data(), out.size(), &ow, &oh));
  EXPECT_EQ(ow, w);
  EXPECT_EQ(oh, h);
  ASSERT_EQ(platform_screen_size(&sw, &sh), 1);
  EXPECT_EQ(sw, w);  // the host frame follows the framebuffer
  EXPECT_EQ(sh, h);
  EXPECT_EQ(out[2 * 4 + 2], 200);  // picture pixel
  EXPECT_EQ(out[3 * 4 + 2], 169);  // accent ink
  EXPECT_EQ(out[0 * 4 + 2], 29);   // text ink

  // Another buffer than the framebuffer's has no classes: all text.
  std::vector<uint8_t> other = pixels;
  platform_present(other.data(), w, h, false, 1, true);
  ASSERT_TRUE(window_copy_frame(out.data(), out.size(), &ow, &oh));
  EXPECT_EQ(out[2 * 4 + 2], 29 + (236 - 29) * 55 / 255);  // grey 200 as dark-mode text
  fb = saved;
  // The host frame back at the screen's size, as this process found it.
  std::vector<uint8_t> screen(static_cast<size_t>(kDefaultScreenWidth) * kDefaultScreenHeight, 255);
  platform_present(screen.data(), kDefaultScreenWidth, kDefaultScreenHeight, false, 1, false);
  ASSERT_EQ(platform_screen_size(&sw, &sh), 1);
  EXPECT_EQ(sw, kDefaultScreenWidth);
  EXPECT_EQ(sh, kDefaultScreenHeight);
}
