#include "support/presented_frames.h"

#include <cstring>

#include "display/framebuffer.h"
#include "display/text.h"
#include "support/screen_png.h"
#include "ui/toast.h"

namespace {

std::vector<PresentedFrame> g_frames;

void keep(bool full) {
  g_frames.push_back(frame_now());
  g_frames.back().full = full;
}

}  // namespace

PresentedFrame frame_now() {
  const Framebuffer& fb = fb_state();
  PresentedFrame f;
  f.width = fb.width;
  f.height = fb.height;
  f.pixels.assign(fb.pixels, fb.pixels + static_cast<size_t>(fb.width) * fb.height);
  return f;
}

int PresentedFrame::ink(int x, int y, int w, int h) const {
  int n = 0;
  for (int j = y; j < y + h; ++j)
    for (int i = x; i < x + w; ++i) n += at(i, j) < 128;
  return n;
}

PresentedFrames::PresentedFrames() {
  g_frames.clear();
  display_test_observe_presents(keep);
}
PresentedFrames::~PresentedFrames() {
  display_test_observe_presents(nullptr);
  g_frames.clear();
}
const std::vector<PresentedFrame>& PresentedFrames::frames() const { return g_frames; }
void PresentedFrames::clear() { g_frames.clear(); }

namespace {

// Whether the rectangle of the frame equals what draw puts on a cleared
// screen (which must be some ink): a widget that fills its box before it
// draws looks the same whatever lies under it. The framebuffer is kept.
template <typename Draw>
bool same_as_alone(const PresentedFrame& frame, Draw draw, int x, int y, int w, int h) {
  const Framebuffer& fb = fb_state();
  if (frame.width != fb.width || frame.height != fb.height) return false;
  size_t size = frame.pixels.size();
  std::vector<uint8_t> saved(fb.pixels, fb.pixels + size);
  uint8_t* classes = fb_class_map();
  std::vector<uint8_t> saved_classes(classes, classes + size);
  fb_clear();
  draw();
  bool same = true;
  int drawn = 0;
  for (int j = y; j < y + h && same; ++j)
    for (int i = x; i < x + w && same; ++i) {
      uint8_t alone = fb.pixels[static_cast<size_t>(j) * fb.width + i];
      drawn += alone < 128;
      same = alone == frame.at(i, j);
    }
  std::memcpy(fb.pixels, saved.data(), size);
  std::memcpy(classes, saved_classes.data(), size);
  return same && drawn > 0;
}

}  // namespace

bool frame_shows_toast(const PresentedFrame& frame, const std::string& text) {
  return same_as_alone(frame, [&] { ui_toast_draw(text.data(), text.size()); }, 40, frame.height - 190,
                       frame.width - 80, 120);
}

bool frame_shows_text(const PresentedFrame& frame, const char* text, int style, int size, int x, int baseline) {
  int w = static_cast<int>(text_width(text, style, size));
  return same_as_alone(
      frame, [&] { text_draw(text, style, size, static_cast<float>(x), static_cast<float>(baseline)); }, x,
      baseline - size, w, size + size / 3);
}

std::vector<size_t> frames_with_toast(const std::vector<PresentedFrame>& frames, const std::string& text) {
  std::vector<size_t> out;
  for (size_t k = 0; k < frames.size(); ++k)
    if (frame_shows_toast(frames[k], text)) out.push_back(k);
  return out;
}

std::string ocr_frame(const PresentedFrame& frame, int left, int top, int right, int bottom,
                      const std::string& scratch) {
  GreyImage image;
  image.w = frame.width;
  image.h = frame.height;
  image.pixels.assign(frame.pixels.begin(), frame.pixels.end());
  return ocr_rect(image, left, top, right, bottom, scratch);
}
