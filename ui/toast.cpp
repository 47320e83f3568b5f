#include "ui/toast.h"

#include <cmath>
#include <string>

#include "display/framebuffer.h"
#include "display/text.h"
#include "platform/device.h"
#include "platform/text.h"
#include "ui/appearance.h"
#include "ui/text_fit.h"
#include "ui/wait.h"

namespace {
constexpr int kBoxX = 40;
constexpr int kTextX = 72;
constexpr int kFrame = 3;
constexpr int kMeasureSize = 44;
constexpr int kLineSize = 54;
constexpr int kWrapSize = 42;
constexpr int kWrapLine = 56;
}  // namespace

namespace {
char g_last_toast[kToastTextMax + 1];
}  // namespace

const char* ui_toast_last_text() { return g_last_toast; }

void ui_toast_draw(const char* text, size_t length) {
  if (!text) length = 0;
  std::string shown(text ? text : "", text_utf8_cut(text ? text : "", length, kToastTextMax));
  text_copy_z(g_last_toast, sizeof g_last_toast, shown);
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

EventCode ui_message_wait(const char* text, size_t length, int32_t timeout_ms) {
  ui_message_box(text, length);
  if (!input_available()) return kEventTimeout;
  const double end = clock_ms() + timeout_ms;
  EventCode code = kEventTimeout;
  for (;;) {
    double remaining = end - clock_ms();
    if (remaining <= 0) break;
    WaitResult r{};
    // Rounded up: a time-out of 0 would mean no limit.
    r.code = input_wait_gesture_timeout(&r.x, &r.y, &r.end_x, &r.end_y, &r.duration_ms,
                                        static_cast<int32_t>(std::ceil(remaining)));
    code = static_cast<EventCode>(r.code);
    if (code == kEventTimeout || code == kEventTap || code == kEventEdgePress || code == kEventEdgeRelease ||
        code == kEventKey || code == kEventChar)
      break;
    // Quit ends the program inside; a back request comes back as a tap.
    code = event_code_apply(&r);
    if (code == kEventTap || code == kEventBack) break;
    code = kEventTimeout;
  }
  input_set_timeout(0);
  return code;
}

void ui_message_box(std::string_view text) { ui_message_box(text.data(), text.size()); }

EventCode ui_message_wait(std::string_view text, int32_t timeout_ms) {
  return ui_message_wait(text.data(), text.size(), timeout_ms);
}
