#include "ui/toast.h"

#include <string>

#include "app/appearance.h"
#include "display/framebuffer.h"
#include "display/text.h"
#include "ui/text.h"
#include "ui/text_fit.h"

namespace {
constexpr int kBoxX = 40;
constexpr int kTextX = 72;
constexpr int kFrame = 3;
constexpr int kMeasureSize = 44;
constexpr int kLineSize = 54;
constexpr int kWrapSize = 42;
constexpr int kWrapLine = 56;
}  // namespace

void ui_toast_draw(const char* text, size_t length) {
  if (!text) length = 0;
  std::string shown(text ? text : "", text_utf8_cut(text ? text : "", length, kToastTextMax));
  int width = screen_width();
  int height = screen_height();
  int room = width - 144;
  if (text_width(shown.c_str(), kStyleUi, kMeasureSize) <= room) {
    fb_fill_rect(kBoxX, height - 190, width - 80, 120, 255);
    fb_rect_outline(kBoxX, height - 190, width - 80, 120, kFrame);
    ui_draw_text_fitted(shown.c_str(), 0, kLineSize, kTextX, height - 114, room);
    return;
  }
  int lines = ui_wrapped_line_count(shown.data(), shown.size(), 0, kWrapSize, room);
  int top = height - lines * kWrapLine - 134;
  fb_fill_rect(kBoxX, top, width - 80, lines * kWrapLine + 64, 255);
  fb_rect_outline(kBoxX, top, width - 80, lines * kWrapLine + 64, kFrame);
  ui_draw_wrapped_text(shown.data(), shown.size(), 0, kWrapSize, kTextX, height - lines * kWrapLine - 62,
                       room, kWrapLine);
}

void ui_message_box(const char* text, size_t length) {
  ui_toast_draw(text, length);
  appearance_apply(false);
}
