// Placeholder until the framebuffer lands: the pixels and the few primitives
// the shared widgets draw with (no rotation, redirection, QR or images yet).
#include "display/framebuffer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/text.h"
#include "platform/platform.h"

static Framebuffer g_fb = {nullptr, kDefaultScreenWidth, kDefaultScreenHeight, nullptr, nullptr, 0, 0, 0};

Framebuffer& fb_state() { return g_fb; }

static bool clip(int& x, int& y, int& w, int& h) {
  if (x < 0) {
    w += x;
    x = 0;
  }
  if (y < 0) {
    h += y;
    y = 0;
  }
  w = std::min(w, g_fb.width - x);
  h = std::min(h, g_fb.height - y);
  return w >= 1 && h >= 1 && g_fb.pixels;
}

uint8_t* fb_class_map() {
  if (!g_fb.class_map)
    g_fb.class_map = static_cast<uint8_t*>(std::calloc((size_t)g_fb.width * g_fb.height, 1));
  return g_fb.class_map;
}

bool display_init(bool headless) {
  g_fb.headless = headless;
  if (!text_init()) return false;
  if (!headless) platform_screen_size(&g_fb.width, &g_fb.height);
  std::free(g_fb.pixels);
  std::free(g_fb.class_map);
  g_fb.class_map = nullptr;
  g_fb.pixels = static_cast<uint8_t*>(std::malloc((size_t)g_fb.width * g_fb.height));
  if (!g_fb.pixels) return false;
  std::memset(g_fb.pixels, 255, (size_t)g_fb.width * g_fb.height);
  fb_class_map();
  return true;
}

int display_present(bool full, int waveform) {
  if (!g_fb.headless && g_fb.pixels)
    platform_present(g_fb.pixels, g_fb.width, g_fb.height, full, full ? 2 : waveform, g_fb.dark);
  return 1;
}
void display_frame_begin(int) {}
void display_shutdown() {
  std::free(g_fb.pixels);
  std::free(g_fb.class_map);
  g_fb.pixels = nullptr;
  g_fb.class_map = nullptr;
}
bool display_has_platform() { return !g_fb.headless; }
int screen_width() { return g_fb.width; }
int screen_height() { return g_fb.height; }
void fb_set_dark(bool dark) { g_fb.dark = dark; }
bool fb_is_dark() { return g_fb.dark; }
uint32_t fb_rotation() { return g_fb.rotation; }

void fb_clear() {
  if (!g_fb.pixels) return;
  std::memset(g_fb.pixels, 255, (size_t)g_fb.width * g_fb.height);
  std::memset(fb_class_map(), 0, (size_t)g_fb.width * g_fb.height);
}

void fb_fill_rect(int x, int y, int w, int h, int grey) {
  if (!clip(x, y, w, h)) return;
  uint8_t* cls = fb_class_map();
  for (int r = y; r < y + h; r++) {
    std::memset(g_fb.pixels + (size_t)r * g_fb.width + x, std::clamp(grey, 0, 255), w);
    std::memset(cls + (size_t)r * g_fb.width + x, 0, w);
  }
}

void fb_rect_outline(int x, int y, int w, int h, int t) {
  fb_fill_rect(x, y, w, t, 0);
  fb_fill_rect(x, y + h - t, w, t, 0);
  fb_fill_rect(x, y, t, h, 0);
  fb_fill_rect(x + w - t, y, t, h, 0);
}

void fb_blit(const uint8_t* src, int w, int h, int x, int y) {
  if (!src || !g_fb.pixels) return;
  for (int r = 0; r < h; r++) {
    int ty = y + r;
    if (ty < 0 || ty >= g_fb.height) continue;
    int c0 = std::max(0, -x), c1 = std::min(w, g_fb.width - x);
    if (c1 > c0)
      std::memcpy(g_fb.pixels + (size_t)ty * g_fb.width + x + c0, src + (size_t)r * w + c0, c1 - c0);
  }
}

void fb_line_aa(float x0, float y0, float x1, float y1, float t, int grey) {
  if (!g_fb.pixels) return;
  float dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
  int bx0 = (int)std::floor(std::min(x0, x1) - t / 2 - 1), bx1 = (int)std::ceil(std::max(x0, x1) + t / 2 + 1);
  int by0 = (int)std::floor(std::min(y0, y1) - t / 2 - 1), by1 = (int)std::ceil(std::max(y0, y1) + t / 2 + 1);
  for (int py = std::max(by0, 0); py <= std::min(by1, g_fb.height - 1); py++) {
    for (int px = std::max(bx0, 0); px <= std::min(bx1, g_fb.width - 1); px++) {
      float cx = px + 0.5f, cy = py + 0.5f;
      float u = len2 > 0 ? std::clamp(((cx - x0) * dx + (cy - y0) * dy) / len2, 0.0f, 1.0f) : 0;
      float d = std::hypot(cx - (x0 + u * dx), cy - (y0 + u * dy));
      float cov = t / 2 + 0.5f - d;
      if (cov <= 0) continue;
      uint8_t& p = g_fb.pixels[(size_t)py * g_fb.width + px];
      p = (uint8_t)std::clamp((int)(p + (grey - p) * std::min(cov, 1.0f)), 0, 255);
    }
  }
}
