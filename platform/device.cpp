// Device status, shell hooks and the timing log, as the desktop answers them:
// no battery information, a front light that changes nothing, Wi-Fi always
// off, and shell commands that run nothing and fail with -1, so every caller
// takes its no-information or failure path.
#include "platform/device.h"

#include <cstdlib>

#include "platform/paths.h"
#include "platform/platform.h"

namespace {

constexpr int kFrontlightMax = 24;
constexpr int kRunCommandSeconds = 900;
constexpr long kTimingLogMaxBytes = 400000;
constexpr const char* kTimingLogPath = "/tmp/fv-timing.log";

struct DeviceState {
  int battery = -1;
  bool charging = false;
  int wifi = 0;
  bool timing_checked = false;
  bool timing_on = false;
  FILE* timing_log = nullptr;
};

DeviceState g_device;

}  // namespace

int battery_percent() { return g_device.battery; }
bool power_is_charging() { return g_device.charging; }

void device_test_set_battery(int percent, bool charging) {
  g_device.battery = percent;
  g_device.charging = charging;
}

int frontlight_max() { return kFrontlightMax; }
int frontlight_set(int) { return 1; }
int frontlight_apply() { return 1; }
void platform_frontlight_apply() {}

void wifi_set_enabled(bool) {}
int wifi_state() { return g_device.wifi; }
void device_test_set_wifi(int state) { g_device.wifi = state; }

int run_command_timeout(const char* command, int seconds) { return platform_run_shell(command, seconds); }
int run_command(const char* command) { return run_command_timeout(command, kRunCommandSeconds); }

void request_add_books() { platform_request_open_dialog(); }
bool system_prefers_dark() { return platform_prefers_dark(); }

FILE* timing_log_open() {
  if (!g_device.timing_checked) {
    g_device.timing_checked = true;
    g_device.timing_on = std::getenv("FV_TIMING") != nullptr;
  }
  if (!g_device.timing_on) return nullptr;
  if (g_device.timing_log && std::ftell(g_device.timing_log) > kTimingLogMaxBytes) {
    std::fclose(g_device.timing_log);
    g_device.timing_log = fs_fopen(kTimingLogPath, "w");
  }
  if (!g_device.timing_log) {
    bool too_big = file_size(kTimingLogPath) > kTimingLogMaxBytes;
    g_device.timing_log = fs_fopen(kTimingLogPath, too_big ? "w" : "a");
  }
  return g_device.timing_log;
}

void timing_log_recheck() {
  if (g_device.timing_log) std::fclose(g_device.timing_log);
  g_device = DeviceState{g_device.battery, g_device.charging};
}

void timing_mark(const char* label) {
  if (FILE* log = timing_log_open()) {
    std::fprintf(log, "mark %s t=%.0f\n", label ? label : "", clock_ms());
    std::fflush(log);
  }
}

void display_noop() {}
void volume_away_begin() {}
void volume_away_end() {}
void device_stub_void() {}
int device_stub_zero() { return 0; }
int display_stub_zero() { return 0; }
int input_stub_zero() { return 0; }
void shim_stub_void() {}
