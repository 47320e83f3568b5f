// The top bar of every screen header: the grey wordmark at the left, at the
// right Wi-Fi, battery and the clock (only the clock where the battery is
// unknown, as on the desktop), and a grey rule at y 88.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int kWordmarkWidth = 269;
constexpr int kWordmarkHeight = 34;
constexpr size_t kClockTextSize = 6;  // "hh:mm" and the NUL

void ui_draw_status_bar();
// The local time "hh:mm" (24-hour) into out (kClockTextSize bytes); the zone
// is FV_TZ_MIN minutes east of UTC, read once.
char* ui_clock_text(char* out);
// Minutes east of UTC of the local zone: FV_TZ_MIN, read once per run (0
// when missing, not a number or beyond a day).
int64_t ui_zone_minutes();
// The same for a given time and zone.
char* ui_clock_text_at(char* out, int64_t utc_seconds, int64_t minutes_east);
// The right-hand text: "Wi-Fi   " when on, level, "%", "+" when charging,
// three spaces, then the clock; the clock alone for a level of -1.
char* ui_status_text(char* out, size_t capacity, int battery, bool charging, int wifi, const char* clock);
