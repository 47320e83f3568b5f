// The SDL window of the desktop host: created and driven on the main thread.
// The application thread reaches it only through the event queue and
// platform_present, which converts under the frame lock and wakes this loop.
#pragma once
#include <cstddef>
#include <cstdint>

// Initialise SDL video and create the window "Velloran Vuv" sized from the
// display; false (with a message on standard error) when that fails.
bool window_open();
// The event loop; returns when the process is ending.
void window_run();
// Bring the window to the front (restored when minimised); any thread.
void window_raise();
// A message box when a display is there, else nothing.
void window_show_message(const char* title, const char* text);

// Client size for a window of frame_w x frame_h: the height from the display's
// vertical DPI (724 px at 96 dpi) capped at work_h - 80, the width keeping the
// frame's aspect ratio.
void window_initial_size(float vdpi, int work_h, int frame_w, int frame_h, int* w, int* h);
// The client size after a resize from (old_w, old_h) to (w, h): a changed
// height leads (top and bottom edges, corners), else the width leads; the
// width is at least 300.
void window_keep_aspect(int old_w, int old_h, int frame_w, int frame_h, int* w, int* h);
// Client point -> framebuffer pixel, clamped to the frame.
void window_map_point(int x, int y, int client_w, int client_h, int frame_w, int frame_h, int* fx, int* fy);
// The converted colour frame (BGRA) copied out under the lock; false before
// the first present or when capacity is too small.
bool window_copy_frame(uint8_t* out, size_t capacity, int* width, int* height);
