// "settings.txt" and "ui.txt" of any content: loading never crashes, every
// number ends inside its range and every text field stays NUL-terminated.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "resources/time_zones.h"
#include "state/settings.h"
#include "ui/ui_state.h"

static void check_text(const char* field, size_t size) {
  if (std::memchr(field, 0, size) == nullptr) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> bytes(data, data + size);
  if (FILE* f = fmemopen(size ? bytes.data() : nullptr, size, "rb")) {
    Settings s;
    settings_defaults(&s);
    settings_read_stream(&s, f);
    std::fclose(f);
    if (s.font < kFontSizeMin || s.font > kFontSizeMax || s.margin < kMarginMin || s.margin > kMarginMax ||
        s.line < kLineSpacingMin || s.line > kLineSpacingMax || s.light < 0 || s.light > kLightMax ||
        s.wake_h < 0 || s.wake_h > 23 || s.wake_m < 0 || s.wake_m > 59 || s.speed < kSpeedMin ||
        s.speed > kSpeedMax || s.sleeptimer < 0 || s.sleeptimer > kSleepTimerMax) {
      std::abort();
    }
    check_text(s.opds, sizeof s.opds);
    check_text(s.morning, sizeof s.morning);
    check_text(s.bt, sizeof s.bt);
  }
  if (FILE* f = fmemopen(size ? bytes.data() : nullptr, size, "rb")) {
    ui_state_reset();
    ui_state_read_stream(f);
    std::fclose(f);
    const UiState& u = ui_state();
    if (u.sort > 2 || u.filter > 5 || u.appearance > 2 || u.tz >= kTimeZoneCount || u.foot > 3 || u.pq > 2) {
      std::abort();
    }
  }
  return 0;
}
