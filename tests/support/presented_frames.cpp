#include "support/presented_frames.h"

#include <cstring>

#include "display/framebuffer.h"
#include "support/screen_png.h"
#include "ui/toast.h"

namespace {

std::vector<PresentedFrame> g_frames;

void keep(bool full) {
  const Framebuffer& fb = fb_state();
  PresentedFrame f;
  f.width = fb.width;
  f.height = fb.height;
  f.full = full;
  f.pixels.assign(fb.pixels, fb.pixels + static_cast<size_t>(fb.width) * fb.height);
  g_frames.push_back(std::move(f));
}

}  // namespace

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

bool frame_shows_toast(const PresentedFrame& frame, const std::string& text) {
  // The toast box is filled white before its text is drawn, so the box is
  // the same whatever lies under it: draw it alone and compare the box.
  const Framebuffer& fb = fb_state();
  if (frame.width != fb.width || frame.height != fb.height) return false;
  size_t size = frame.pixels.size();
  std::vector<uint8_t> saved(fb.pixels, fb.pixels + size);
  uint8_t* classes = fb_class_map();
  std::vector<uint8_t> saved_classes(classes, classes + size);
  fb_clear();
  ui_toast_draw(text.data(), text.size());
  bool same = true;
  for (int y = fb.height - 190; y < fb.height - 70 && same; ++y)
    same = std::memcmp(fb.pixels + static_cast<size_t>(y) * fb.width + 40,
                       frame.pixels.data() + static_cast<size_t>(y) * fb.width + 40, fb.width - 80) == 0;
  std::memcpy(fb.pixels, saved.data(), size);
  std::memcpy(classes, saved_classes.data(), size);
  return same;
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
