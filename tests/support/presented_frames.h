// Every frame a scripted session presents, kept for the test to look at
// afterwards (modal screens draw, present and wait inside one call).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct PresentedFrame {
  std::vector<uint8_t> pixels;
  int width = 0;
  int height = 0;
  bool full = false;
  int at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  // Dark pixels (below 128) in a rectangle.
  int ink(int x, int y, int w, int h) const;
};

// The framebuffer as it is now.
PresentedFrame frame_now();

// Records while it lives (one at a time).
class PresentedFrames {
 public:
  PresentedFrames();
  ~PresentedFrames();
  PresentedFrames(const PresentedFrames&) = delete;
  PresentedFrames& operator=(const PresentedFrames&) = delete;
  const std::vector<PresentedFrame>& frames() const;
  void clear();
};

// The text the recogniser reads in [left, right) x [top, bottom) of the
// frame; scratch is a PNG path the test may overwrite.
std::string ocr_frame(const PresentedFrame& frame, int left, int top, int right, int bottom,
                      const std::string& scratch);
// Whether the frame shows the one-line toast of text, pixel for pixel.
bool frame_shows_toast(const PresentedFrame& frame, const std::string& text);
// Whether the frame shows text drawn at (x, baseline) on white, pixel for
// pixel (style and size as text_draw takes them).
bool frame_shows_text(const PresentedFrame& frame, const char* text, int style, int size, int x, int baseline);
// The frames (their numbers) that show the toast of text.
std::vector<size_t> frames_with_toast(const std::vector<PresentedFrame>& frames, const std::string& text);
