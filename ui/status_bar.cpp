#include "ui/status_bar.h"

#include <cstdio>
#include <cstdlib>

#include "display/framebuffer.h"
#include "display/text.h"
#include "platform/device.h"
#include "platform/paths.h"
#include "resources/embedded.h"
#include "ui/wait.h"

namespace {

constexpr int kWordmarkX = 32;
constexpr int kWordmarkY = 34;
constexpr int kTextSize = 38;
constexpr int kTextBaseline = 60;
constexpr int kRuleY = 88;
constexpr int kRuleGrey = 150;

struct StatusBarModule {
  bool zone_read = false;
  int64_t zone_minutes = 0;
};
StatusBarModule g_bar;

}  // namespace

char* ui_clock_text_at(char* out, int64_t utc_seconds, int64_t minutes_east) {
  int64_t local = utc_seconds + minutes_east * 60;
  int64_t day = ((local % 86400) + 86400) % 86400;
  std::snprintf(out, kClockTextSize, "%02d:%02d", static_cast<int>(day / 3600),
                static_cast<int>(day / 60 % 60));
  return out;
}

int64_t ui_zone_minutes() {
  if (!g_bar.zone_read) {
    g_bar.zone_read = true;
    const char* env = std::getenv("FV_TZ_MIN");
    if (env) g_bar.zone_minutes = std::strtoll(env, nullptr, 10);
    // A zone beyond a day either way is nonsense: ignore it.
    if (g_bar.zone_minutes < -1440 || g_bar.zone_minutes > 1440) g_bar.zone_minutes = 0;
  }
  return g_bar.zone_minutes;
}

char* ui_clock_text(char* out) { return ui_clock_text_at(out, time_now(), ui_zone_minutes()); }

char* ui_status_text(char* out, size_t capacity, int battery, bool charging, int wifi, const char* clock) {
  if (battery < 0) {
    std::snprintf(out, capacity, "%s", clock);
  } else {
    std::snprintf(out, capacity, "%s%d%%%s   %s", wifi > 0 ? "Wi-Fi   " : "", battery, charging ? "+" : "",
                  clock);
  }
  return out;
}

void ui_draw_status_bar() {
  size_t length = 0;
  const unsigned char* mark = embedded_find("images/wordmark-status.gray", &length);
  if (mark && length == static_cast<size_t>(kWordmarkWidth) * kWordmarkHeight) {
    fb_blit(mark, kWordmarkWidth, kWordmarkHeight, kWordmarkX, kWordmarkY);
  }
  char clock[kClockTextSize];
  ui_clock_text(clock);
  int battery = battery_percent();
  int wifi = battery >= 0 ? wifi_cached_state() : 0;
  char text[64];
  ui_status_text(text, sizeof text, battery, battery >= 0 && power_is_charging(), wifi, clock);
  int width = screen_width();
  float w = text_width(text, kStyleUi, kTextSize);
  text_draw(text, kStyleUi, kTextSize, static_cast<float>(width - 32) - w, kTextBaseline);
  fb_fill_rect(32, kRuleY, width - 64, 1, kRuleGrey);
}
