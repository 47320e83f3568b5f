// The framebuffer and its primitives. `pixels` and `class_map` always point at
// the buffers drawing goes to: the real ones, or the two halves of a redirect
// buffer while a page is drawn ahead into a cache slot. The real class map is
// made lazily (zeroed) and re-made whenever the frame changes shape.
#include "display/framebuffer.h"
#include "platform/file_handle.h"

#include <stb_image_write.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "display/text.h"
#include "platform/device.h"
#include "platform/platform.h"

namespace {

// Ownership of the unredirected class map, with the pixel count it was allocated for so that a
// change of frame size can be detected.
struct DisplayState {
  uint8_t* real_class_map = nullptr;  // owned; null until first needed
  size_t real_class_size = 0;         // width x height it was made for
};

DisplayHooks g_hooks = {nullptr, nullptr};

// Starts with no pixel buffer at the default screen size; display_init allocates the pixels and,
// when not headless, takes the platform's size first.
Framebuffer g_fb = {nullptr, kDefaultScreenWidth, kDefaultScreenHeight, nullptr, nullptr, 0, 0, 0};
void (*g_present_observer)(bool full) = nullptr;
DisplayState g_display;

// Multiplies in size_t so a large width times height cannot overflow int.
size_t frame_size() { return static_cast<size_t>(g_fb.width) * static_cast<size_t>(g_fb.height); }

// While a redirect is active, g_fb.class_map points into the redirect buffer's second half, so it
// is left alone; fb_redirect(nullptr) later reinstates real_class_map.
void drop_real_class_map() {
  std::free(g_display.real_class_map);
  g_display.real_class_map = nullptr;
  g_display.real_class_size = 0;
  if (!g_fb.saved_pixels) g_fb.class_map = nullptr;
}

// A rectangle clipped to the screen; false when nothing of it is visible.
struct Clip {
  int x0, y0, x1, y1;  // x1, y1 exclusive
};

// The far edges are summed in 64 bits so x + w cannot overflow. Example: x = -10, w = 30 on a
// 600-wide frame gives columns 0..20. A zero or negative size, or a missing pixel buffer, yields
// false.
bool clip_rect(int x, int y, int w, int h, Clip* c) {
  int64_t x0 = x, y0 = y, x1 = int64_t{x} + w, y1 = int64_t{y} + h;
  if (x0 < 0) x0 = 0;
  if (y0 < 0) y0 = 0;
  if (x1 > g_fb.width) x1 = g_fb.width;
  if (y1 > g_fb.height) y1 = g_fb.height;
  if (!g_fb.pixels || x1 - x0 < 1 || y1 - y0 < 1) return false;
  *c = {static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1), static_cast<int>(y1)};
  return true;
}

uint8_t clamp_grey(int grey) { return static_cast<uint8_t>(grey < 0 ? 0 : grey > 255 ? 255 : grey); }

// Move one pixel towards grey by coverage (0 < coverage), truncating.
void blend(int x, int y, int grey, float coverage) {
  if (x < 0 || y < 0 || x >= g_fb.width || y >= g_fb.height) return;
  uint8_t* p = g_fb.pixels + static_cast<size_t>(y) * g_fb.width + x;
  float old = *p;
  float v = old + (static_cast<float>(grey) - old) * (coverage < 1.0f ? coverage : 1.0f);
  int iv = static_cast<int>(v);
  *p = clamp_grey(iv);
}

// stb_image_write callback: each encoded chunk is appended to the byte vector passed as context.
void png_append(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

void report_error(const char* text) {
  if (g_hooks.set_error) g_hooks.set_error(text);
  else std::fprintf(stderr, "folivex: %s\n", text);
}

}  // namespace

Framebuffer& fb_state() { return g_fb; }

void display_set_hooks(const DisplayHooks& hooks) { g_hooks = hooks; }

// In headless mode the frame keeps its current size and only the platform query is skipped. The
// redirect is undone before freeing so the real buffer is the one released. The class map is
// dropped and then remade at the new size.
bool display_init(bool headless) {
  g_fb.headless = headless ? 1 : 0;
  if (!text_init()) std::fprintf(stderr, "folivex: the built-in fonts could not be read\n");
  if (!headless) {
    int w = 0, h = 0;
    if (!platform_screen_size(&w, &h) || w < 1 || h < 1) {
      report_error("No display");
      return false;
    }
    g_fb.width = w;
    g_fb.height = h;
  }
  fb_redirect(nullptr);
  std::free(g_fb.pixels);
  g_fb.pixels = static_cast<uint8_t*>(std::malloc(frame_size()));
  if (!g_fb.pixels) return false;
  std::memset(g_fb.pixels, 255, frame_size());
  drop_real_class_map();
  fb_class_map();
  return true;
}

void display_test_observe_presents(void (*observer)(bool full)) { g_present_observer = observer; }

// Timing lines go to the log only when timing_log_open returns a file; since_touch is always
// written as -1 here. The function returns 1 on every path.
int display_present(bool full, int waveform) {
  double start = clock_ms();
  if (g_present_observer) g_present_observer(full);
  if (!g_fb.headless && g_fb.pixels) {
    int wave = waveform;
    // A full refresh always uses kWaveformFull. Otherwise the FV_WAVE environment variable, when
    // set, replaces the caller's waveform.
    if (full) {
      wave = kWaveformFull;
    } else if (const char* forced = std::getenv("FV_WAVE")) {
      wave = std::atoi(forced);
    }
    fb_class_map();  // the host converts through it
    platform_present(g_fb.pixels, g_fb.width, g_fb.height, full, wave, g_fb.dark != 0);
  }
  if (FILE* log = timing_log_open()) {
    double now = clock_ms();
    std::fprintf(log, "present full=%d draw+submit=%.0fms since_touch=%.0fms t=%.0f\n", full ? 1 : 0,
                 now - start, -1.0, now);
    std::fflush(log);
  }
  return 1;
}

void display_frame_begin(int) {}

// The hook runs first, while the framebuffer is still intact. The redirect is undone so the real
// pixels, not a borrowed buffer, are freed.
void display_shutdown() {
  if (g_hooks.before_shutdown) g_hooks.before_shutdown();
  fb_redirect(nullptr);
  std::free(g_fb.pixels);
  g_fb.pixels = nullptr;
  drop_real_class_map();
}

bool display_has_platform() { return !g_fb.headless; }
int screen_width() { return g_fb.width; }
int screen_height() { return g_fb.height; }

void fb_set_dark(bool dark) { g_fb.dark = dark ? 1 : 0; }
bool fb_is_dark() { return g_fb.dark != 0; }
uint32_t fb_rotation() { return g_fb.rotation; }

// Nothing happens without pixels or when the rotation is unchanged. Width and height swap and the
// buffer is reallocated white; running out of memory here ends the process.
void fb_set_rotation(uint32_t rotation) {
  if (!g_fb.pixels || rotation == g_fb.rotation) return;
  fb_redirect(nullptr);
  g_fb.rotation = rotation;
  std::swap(g_fb.width, g_fb.height);
  std::free(g_fb.pixels);
  g_fb.pixels = static_cast<uint8_t*>(std::malloc(frame_size()));
  if (!g_fb.pixels) {
    report_error("Out of memory");
    std::exit(1);
  }
  std::memset(g_fb.pixels, 255, frame_size());
  // Same number of pixels, other shape: the old classes mean nothing now.
  drop_real_class_map();
}

// While redirected, the redirect buffer's map is returned unchanged. Otherwise the real map is
// reallocated zeroed whenever its size differs from the frame. A zero-size frame still gets one
// byte so calloc is not asked for nothing. If allocation fails the result is null, which callers
// check.
uint8_t* fb_class_map() {
  if (g_fb.saved_pixels) return g_fb.class_map;  // redirected: the buffer's second half
  size_t n = frame_size();
  if (!g_display.real_class_map || g_display.real_class_size != n) {
    std::free(g_display.real_class_map);
    g_display.real_class_map = static_cast<uint8_t*>(std::calloc(n ? n : 1, 1));
    g_display.real_class_size = g_display.real_class_map ? n : 0;
  }
  g_fb.class_map = g_display.real_class_map;
  return g_fb.class_map;
}

// Returns the current map only when the caller's buffer and shape are exactly the current drawing
// target; otherwise null, as the map would describe other pixels.
const uint8_t* fb_class_map_of(const uint8_t* pixels, int width, int height) {
  if (g_fb.pixels != pixels || g_fb.width != width || g_fb.height != height) return nullptr;
  return g_fb.class_map;
}

// Whitens every pixel and marks the whole class map kPixelText.
void fb_clear() {
  if (!g_fb.pixels) return;
  std::memset(g_fb.pixels, 255, frame_size());
  if (uint8_t* cls = fb_class_map()) std::memset(cls, kPixelText, frame_size());
}

// Marks the filled pixels kPixelText in the class map as well.
void fb_fill_rect(int x, int y, int w, int h, int grey) {
  Clip c;
  if (!clip_rect(x, y, w, h, &c)) return;
  uint8_t g = clamp_grey(grey);
  uint8_t* cls = fb_class_map();
  size_t n = static_cast<size_t>(c.x1 - c.x0);
  for (int row = c.y0; row < c.y1; ++row) {
    size_t at = static_cast<size_t>(row) * g_fb.width + c.x0;
    std::memset(g_fb.pixels + at, g, n);
    if (cls) std::memset(cls + at, kPixelText, n);
  }
}

// Four black bars of thickness t drawn inside the rectangle's edges; the corners are painted
// twice.
void fb_rect_outline(int x, int y, int w, int h, int t) {
  fb_fill_rect(x, y, w, t, 0);
  fb_fill_rect(x, y + h - t, w, t, 0);
  fb_fill_rect(x, y, t, h, 0);
  fb_fill_rect(x + w - t, y, t, h, 0);
}

// The source has a row stride of w. Clipping shifts the read start by the clipped offset. The
// class map is not touched.
void fb_blit(const uint8_t* src, int w, int h, int x, int y) {
  if (!src || w < 1 || h < 1) return;
  Clip c;
  if (!clip_rect(x, y, w, h, &c)) return;
  size_t n = static_cast<size_t>(c.x1 - c.x0);
  for (int row = c.y0; row < c.y1; ++row) {
    const uint8_t* from = src + static_cast<size_t>(row - y) * w + (c.x0 - x);
    std::memcpy(g_fb.pixels + static_cast<size_t>(row) * g_fb.width + c.x0, from, n);
  }
}

void fb_invert_rect(int x, int y, int w, int h) {
  Clip c;
  if (!clip_rect(x, y, w, h, &c)) return;
  for (int row = c.y0; row < c.y1; ++row) {
    uint8_t* p = g_fb.pixels + static_cast<size_t>(row) * g_fb.width;
    for (int col = c.x0; col < c.x1; ++col) p[col] = static_cast<uint8_t>(255 - p[col]);
  }
}

// Each pixel becomes the darker of itself and grey, so lighter pixels are lowered and darker ones
// stay.
void fb_darken_rect(int x, int y, int w, int h, int grey) {
  Clip c;
  if (!clip_rect(x, y, w, h, &c)) return;
  uint8_t g = clamp_grey(grey);
  for (int row = c.y0; row < c.y1; ++row) {
    uint8_t* p = g_fb.pixels + static_cast<size_t>(row) * g_fb.width;
    for (int col = c.x0; col < c.x1; ++col) p[col] = p[col] < g ? p[col] : g;
  }
}

void fb_set_class_rect(int x, int y, int w, int h, uint8_t cls) {
  Clip c;
  if (!clip_rect(x, y, w, h, &c)) return;
  uint8_t* map = fb_class_map();
  if (!map) return;
  for (int row = c.y0; row < c.y1; ++row)
    std::memset(map + static_cast<size_t>(row) * g_fb.width + c.x0, cls, static_cast<size_t>(c.x1 - c.x0));
}

// Coverage is half + 0.5 minus a pixel centre's distance to the segment. The scanned box is padded
// by half + 1 on every side.
void fb_line_aa(float x0, float y0, float x1, float y1, float thickness, int grey) {
  if (!g_fb.pixels) return;
  float half = thickness / 2.0f;
  float bx0 = std::floor(std::fmin(x0, x1) - half - 1.0f), bx1 = std::ceil(std::fmax(x0, x1) + half + 1.0f);
  float by0 = std::floor(std::fmin(y0, y1) - half - 1.0f), by1 = std::ceil(std::fmax(y0, y1) + half + 1.0f);
  if (!(bx1 >= 0 && by1 >= 0 && bx0 < g_fb.width && by0 < g_fb.height)) return;  // also rejects NaN
  int px0 = static_cast<int>(std::fmax(bx0, 0.0f)), px1 = static_cast<int>(std::fmin(bx1, g_fb.width - 1.0f));
  int py0 = static_cast<int>(std::fmax(by0, 0.0f)), py1 = static_cast<int>(std::fmin(by1, g_fb.height - 1.0f));
  float dx = x1 - x0, dy = y1 - y0;
  float len2 = dx * dx + dy * dy;
  // A pixel farther than half + 0.5 from the infinite line is farther from
  // the segment too and keeps its grey: each row only visits the columns
  // near the line (with a margin for rounding), so a long diagonal costs its
  // length, not its bounding box.
  double reach_x = len2 > 0.0f && dy != 0.0f
                       ? (half + 0.5) * std::sqrt(static_cast<double>(len2)) / std::fabs(static_cast<double>(dy)) + 2.0
                       : static_cast<double>(g_fb.width);
  // The band's horizontal half-width is (half + 0.5) * length / |dy|. For a vertical line that is
  // half + 2.5 columns. A horizontal line (dy = 0) scans its whole thin bounding rows instead.
  for (int py = py0; py <= py1; ++py) {
    float cy = static_cast<float>(py) + 0.5f;
    int from = px0, to = px1;
    if (reach_x < g_fb.width) {
      // The x where the infinite line crosses this row's centre.
      double at = x0 + (static_cast<double>(cy) - y0) * dx / dy;
      from = static_cast<int>(std::fmax(std::floor(at - reach_x), static_cast<double>(px0)));
      to = static_cast<int>(std::fmin(std::ceil(at + reach_x), static_cast<double>(px1)));
    }
    for (int px = from; px <= to; ++px) {
      float cx = static_cast<float>(px) + 0.5f;
      float u = 0.0f;
      if (len2 > 0.0f) {
        // Projection onto the segment, clamped to its ends, so the ends come out rounded. A
        // zero-length segment keeps u = 0 and draws a dot.
        u = ((cx - x0) * dx + (cy - y0) * dy) / len2;
        u = u < 0.0f ? 0.0f : u > 1.0f ? 1.0f : u;
      }
      float ex = cx - (x0 + u * dx), ey = cy - (y0 + u * dy);
      float coverage = half + 0.5f - std::sqrt(ex * ex + ey * ey);
      if (coverage > 0.0f) blend(px, py, grey, coverage);
    }
  }
}

// With positive thickness, coverage falls off with distance from the circle of that radius, giving
// a ring. Otherwise it falls off with distance from the centre, giving a filled disc.
void fb_disc_aa(float cx, float cy, float radius, float thickness, int grey) {
  if (!g_fb.pixels) return;
  float reach = std::ceil(radius + (thickness > 0.0f ? thickness : 0.0f) + 1.0f);
  float tx = std::trunc(cx), ty = std::trunc(cy);
  // Nothing near the screen (or not a number): draw nothing.
  if (!(tx + reach >= 0 && ty + reach >= 0 && tx - reach < g_fb.width && ty - reach < g_fb.height)) return;
  int px0 = static_cast<int>(std::fmax(tx - reach, 0.0f)), px1 = static_cast<int>(std::fmin(tx + reach, g_fb.width - 1.0f));
  int py0 = static_cast<int>(std::fmax(ty - reach, 0.0f)), py1 = static_cast<int>(std::fmin(ty + reach, g_fb.height - 1.0f));
  bool ring = thickness > 0.0f;
  for (int py = py0; py <= py1; ++py) {
    float dy = static_cast<float>(py) + 0.5f - cy;
    for (int px = px0; px <= px1; ++px) {
      float dx = static_cast<float>(px) + 0.5f - cx;
      float d = std::sqrt(dx * dx + dy * dy);
      float coverage = ring ? thickness * 0.5f + 0.5f - std::fabs(d - radius) : radius + 0.5f - d;
      if (coverage > 0.0f) blend(px, py, grey, coverage);
    }
  }
}

// The buffer must hold two frames, the pixels followed by the class map. A second redirect
// replaces the first but still saves the original real buffer. Returns the real buffer in every
// case.
uint8_t* fb_redirect(uint8_t* buffer) {
  uint8_t* real = g_fb.saved_pixels ? g_fb.saved_pixels : g_fb.pixels;
  if (buffer) {
    g_fb.saved_pixels = real;
    g_fb.pixels = buffer;
    g_fb.class_map = buffer + frame_size();
  } else if (g_fb.saved_pixels) {
    g_fb.pixels = g_fb.saved_pixels;
    g_fb.saved_pixels = nullptr;
    g_fb.class_map = g_display.real_class_map;
  }
  return real;
}

// The snapshot has the same layout as a redirect buffer: pixels, then classes.
void fb_restore(const uint8_t* snapshot) {
  if (!snapshot || !g_fb.pixels) return;
  std::memcpy(g_fb.pixels, snapshot, frame_size());
  if (uint8_t* cls = fb_class_map()) std::memcpy(cls, snapshot + frame_size(), frame_size());
}

// Encodes the greyscale frame (one channel, stride = width) into memory before opening the file.
// On early returns FileHandle closes the file; the explicit fclose lets a close failure report
// false.
bool fb_save_png(const char* host_path) {
  if (!host_path || !g_fb.pixels) return false;
  std::vector<uint8_t> png;
  if (!stbi_write_png_to_func(png_append, &png, g_fb.width, g_fb.height, 1, g_fb.pixels, g_fb.width)) return false;
  FileHandle out(std::fopen(host_path, "wb"));
  if (!out) return false;
  if (std::fwrite(png.data(), 1, png.size(), out.get()) != png.size()) return false;
  return std::fclose(out.release()) == 0;
}
