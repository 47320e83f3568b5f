#include "ui/dialog.h"

#include <string>

#include "display/framebuffer.h"
#include "display/text.h"
#include "platform/text.h"
#include "ui/app_state.h"
#include "ui/appearance.h"
#include "ui/text_fit.h"
#include "ui/wait.h"

namespace {
constexpr int kBoxHalf = 240;
constexpr int kButtonTop = 80;  // below the middle
constexpr int kButtonHeight = 120;
constexpr int kLabelSize = 54;

int button_width(int width) { return (width - 208) / 2; }

void draw_centred(const char* text, int face, int x, int w, int baseline) {
  float tw = text_width(text, face, kLabelSize);
  text_draw(text, face, kLabelSize, x + (w - tw) / 2, static_cast<float>(baseline));
}
}  // namespace

void ui_confirm_draw(const char* message, size_t message_length, const char* label, size_t label_length) {
  int width = screen_width();
  int h2 = screen_height() / 2;
  fb_fill_rect(48, h2 - kBoxHalf, width - 96, 2 * kBoxHalf, 255);
  fb_rect_outline(48, h2 - kBoxHalf, width - 96, 2 * kBoxHalf, 4);
  ui_draw_wrapped_text(message, message ? message_length : 0, 0, 54, 88, h2 - 150, width - 176, 62);
  int bw = button_width(width);
  fb_rect_outline(88, h2 + kButtonTop, bw, kButtonHeight, 2);
  fb_rect_outline(bw + 120, h2 + kButtonTop, bw, kButtonHeight, 4);
  char action[kConfirmLabelMax + 1];
  text_copy_z(action, sizeof action, std::string_view(label ? label : "", label ? label_length : 0));
  draw_centred("Cancel", kStyleUi, 88, bw, h2 + 156);
  draw_centred(action, kStyleUiSemibold, bw + 120, bw, h2 + 156);
}

ConfirmHit ui_confirm_hit(int x, int y, int width, int height) {
  int h2 = height / 2;
  if (y > h2 + 70 && y < h2 + 210) return x > button_width(width) + 104 ? kConfirmAction : kConfirmCancel;
  if (y < h2 - kBoxHalf || y > h2 + kBoxHalf) return kConfirmCancel;
  return kConfirmIgnore;
}

bool ui_confirm(const char* message, size_t message_length, const char* label, size_t label_length) {
  app_state().refresh_mode = kRefreshScreen;
  bool draw = true;
  while (true) {
    if (draw) {
      display_frame_begin(0);
      ui_confirm_draw(message, message_length, label, label_length);
      appearance_apply(false);
    }
    WaitResult r;
    EventCode code = event_code_handle(&r);
    // Only the user answers: a tap (Back comes as one). What else happens
    // meanwhile (files arriving, a notice, the theme) is handled by the
    // shared wait and the question stays up, drawn again in case it was
    // covered; a stray key or edge press means nothing here.
    draw = code == kEventHandled;
    if (code != kEventTap) continue;
    ConfirmHit hit =
        ui_confirm_hit(static_cast<int>(r.x), static_cast<int>(r.y), screen_width(), screen_height());
    if (hit != kConfirmIgnore) return hit == kConfirmAction;
  }
}

bool ui_confirm(std::string_view message, std::string_view label) {
  return ui_confirm(message.data(), message.size(), label.data(), label.size());
}
