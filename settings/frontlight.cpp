#include "settings/frontlight.h"

#include <algorithm>
#include <cstdio>

#include "display/framebuffer.h"
#include "display/text.h"
#include "platform/device.h"
#include "settings/reading_options.h"
#include "state/settings.h"
#include "ui/app_state.h"
#include "ui/appearance.h"
#include "ui/header.h"
#include "ui/wait.h"

namespace {

// Offsets from the panel's top.
constexpr int kTitleBaseline = 74;
constexpr int kStepBaseline = 170;
constexpr int kBarTop = 130;
constexpr int kBarHeight = 40;
constexpr int kDarkLineTop = 210;  // taps from here on: the dark-mode line
constexpr int kDarkBaseline = 272;
constexpr int kOverlayRuleY = 694;
constexpr int kOverlayRuleHeight = 2;
constexpr int kSideX = 48;
constexpr int kTextSize = 54;
constexpr int kStepSize = 72;

int panel_top(bool full) { return full ? kLightFullTop : kLightOverlayTop; }

void draw_right(const char* text, int style, int size, int right, int baseline) {
  text_draw(text, style, size, right - text_width(text, style, size), static_cast<float>(baseline));
}

}  // namespace

LightHit light_dialog_hit(int x, int y, int width, bool full, int level) {
  int top = panel_top(full);
  if (y < top || y > top + kLightPanelHeight) {
    if (!full || y < kHeaderBottom) return {kLightLeave, level};
    return {kLightIgnore, level};
  }
  if (y >= top + kDarkLineTop) return {x > width - kLightDoneBand ? kLightDone : kLightDarkMode, level};
  int bar = width - 2 * kLightSideBand;
  int next;
  if (x < kLightSideBand) next = level - 1;
  else if (x > width - kLightSideBand) next = level + 1;
  else next = bar > 0 ? ((x - kLightSideBand) * kLightMax + bar / 2) / bar : level;
  return {kLightLevel, std::clamp(next, 0, kLightMax)};
}

void light_dialog_draw(bool full, int level) {
  int width = screen_width();
  int top = panel_top(full);
  if (full) ui_draw_screen_header("Frontlight");
  fb_fill_rect(0, top, width, kLightPanelHeight, 255);
  if (!full) fb_fill_rect(0, kOverlayRuleY, width, kOverlayRuleHeight, 0);
  text_draw("Light", kStyleUiSemibold, kTextSize, kSideX, static_cast<float>(top + kTitleBaseline));
  char number[16];
  std::snprintf(number, sizeof number, "%d", level);
  draw_right(number, kStyleUiSemibold, kTextSize, width - kSideX, top + kTitleBaseline);
  text_draw("-", kStyleUi, kStepSize, kSideX, static_cast<float>(top + kStepBaseline));
  draw_right("+", kStyleUi, kStepSize, width - kSideX, top + kStepBaseline);
  int bar = width - 2 * kLightSideBand;
  fb_rect_outline(kLightSideBand, top + kBarTop, bar, kBarHeight, 2);
  fb_fill_rect(kLightSideBand, top + kBarTop, std::clamp(level, 0, kLightMax) * bar / kLightMax, kBarHeight, 0);
  text_draw(appearance_night() ? "Dark mode: On" : "Dark mode: Off", kStyleUi, kTextSize, kSideX,
            static_cast<float>(top + kDarkBaseline));
  draw_right("Done", kStyleUiSemibold, kTextSize, width - kSideX, top + kDarkBaseline);
}

void light_dialog(bool full) {
  app_state().refresh_mode = kRefreshScreen;
  while (true) {
    Settings& s = settings();
    light_dialog_draw(full, s.light);
    appearance_apply(false);
    WaitResult r;
    if (event_code_handle(&r) != kEventTap) {
      if (!full) return;
      continue;
    }
    LightHit hit = light_dialog_hit(static_cast<int>(r.x), static_cast<int>(r.y), screen_width(), full, s.light);
    switch (hit.kind) {
      case kLightIgnore:
        break;
      case kLightLeave:
      case kLightDone:
        return;
      case kLightDarkMode:
        appearance_toggle_dark();
        return;
      case kLightLevel:
        s.light = hit.level;
        frontlight_set(s.light);
        settings_save(&s);
        break;
    }
  }
}
