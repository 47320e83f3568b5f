// The one 8-bit grey framebuffer (0 black .. 255 white, row-major, stride =
// width) with its parallel PixelClass map, and the drawing primitives every
// screen uses. Application thread only. Rectangles are clipped to the screen;
// nothing is drawn when a clipped size is below 1. Filling and clearing reset
// the class to 0; blits, text, lines, discs, invert and darken leave it.
#pragma once
#include <cstddef>
#include <cstdint>

enum PixelClass : uint8_t {
  kPixelText = 0,     // theme ink on paper, inverted in dark mode
  kPixelPicture = 1,  // exact grey in both modes
  kPixelAccent = 2,   // accent ink on the mode's paper
};

constexpr int64_t kImageMaxPixels = 60000000;

struct Framebuffer {
  uint8_t* pixels;
  int width;
  int height;
  uint8_t* class_map;
  uint8_t* saved_pixels;  // the real pixels while drawing is redirected
  uint32_t dark;
  uint32_t rotation;
  uint32_t headless;
};

// The process-wide framebuffer (read-only use outside display/).
Framebuffer& fb_state();

// What the display asks of the layers above it, registered by the
// application at start: set_error keeps a failure's text as the program's
// last error (unset: the text goes to standard error as "folivex: %s"), and
// before_shutdown lets go of what was drawn from (the fixed-layout document).
struct DisplayHooks {
  void (*set_error)(const char* text);
  void (*before_shutdown)();
};
void display_set_hooks(const DisplayHooks& hooks);

bool display_init(bool headless);
// Show the frame: a full present always with kWaveformFull, a partial one
// with waveform (the e-ink update mode; the desktop ignores both).
int display_present(bool full, int waveform);
constexpr int kWaveformFull = 2;
// Test hook: observer (null: none) is called after every present, with the
// framebuffer as it was presented, so a scripted session can look at each
// frame a modal screen shows.
void display_test_observe_presents(void (*observer)(bool full));
void display_frame_begin(int flag);
void display_shutdown();
bool display_has_platform();
int screen_width();
int screen_height();

void fb_set_dark(bool dark);
bool fb_is_dark();
uint32_t fb_rotation();
void fb_set_rotation(uint32_t rotation);

void fb_clear();
void fb_fill_rect(int x, int y, int w, int h, int grey);
void fb_rect_outline(int x, int y, int w, int h, int t);
void fb_blit(const uint8_t* src, int w, int h, int x, int y);
void fb_invert_rect(int x, int y, int w, int h);
void fb_darken_rect(int x, int y, int w, int h, int grey);
void fb_set_class_rect(int x, int y, int w, int h, uint8_t cls);
void fb_line_aa(float x0, float y0, float x1, float y1, float thickness, int grey);
void fb_disc_aa(float cx, float cy, float radius, float thickness, int grey);
bool fb_draw_qr(const char* text, int x, int y, int size);
uint8_t* fb_class_map();
// The class map of pixels when they are the framebuffer's own at that size
// (the host converts through it), else null. Does not make the map.
const uint8_t* fb_class_map_of(const uint8_t* pixels, int width, int height);
// Non-null: draw into buffer (pixels then class map, 2 x w x h bytes). Null:
// back to the real pixels. Returns the real pixel pointer.
uint8_t* fb_redirect(uint8_t* buffer);
void fb_restore(const uint8_t* snapshot);
bool fb_save_png(const char* host_path);  // host path, no mapping

bool image_info_from_memory(const uint8_t* data, size_t len, int* w, int* h);
// Owned (free with std::free) grey pixels composited over white; null on failure
// or when the image exceeds kImageMaxPixels (checked before decoding).
uint8_t* image_decode_grey(const uint8_t* data, size_t len, int* w, int* h);
bool image_decode_fit(const uint8_t* data, size_t len, uint8_t* dst, int box_w, int box_h);
void image_scale_into_box(const uint8_t* src, int w, int h, uint8_t* dst, int box_w, int box_h);
bool image_load_file(const char* path, uint8_t* dst, int box_w, int box_h);
