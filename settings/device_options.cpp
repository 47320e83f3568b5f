#include "settings/device_options.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "book/scan.h"
#include "display/framebuffer.h"
#include "library/records.h"
#include "platform/device.h"
#include "platform/paths.h"
#include "platform/read_lines.h"
#include "platform/text.h"
#include "resources/time_zones.h"
#include "settings/settings_menu.h"
#include "ui/app_state.h"
#include "ui/appearance.h"
#include "ui/dialog.h"
#include "ui/info_page.h"
#include "ui/list_menu.h"
#include "ui/ui_state.h"
#include "ui/wordmark.h"

namespace {

constexpr int kInfoLinesMax = 20;
constexpr const char* kInfoOutput = "/tmp/fv-info.txt";
constexpr int kShutDownWordmarkAboveMiddle = 60;

constexpr SettingsRow<DeviceAction> kDeviceRows[kDeviceActionCount] = {
    {kDeviceInfo, "Device info", false},
    {kDeviceStorage, "Storage", false},
    {kDeviceTimeZone, "Time zone: ", false},
    {kDeviceSleepAfter, "Sleep after: ", false},
    {kDeviceSleepScreen, "Sleep screen: ", true},
    {kDeviceUsbMode, "USB drive mode", false},
    {kDeviceRestart, "Restart", false},
    {kDeviceShutDown, "Shut down", false},
    {kDeviceRestoreSystem, "Restore the original system", false},
};

struct SleepChoice {
  const char* label;
  int32_t minutes;
};
constexpr SleepChoice kSleepChoices[] = {
    {"5 min", 5}, {"10 min", 10}, {"15 min", 15}, {"30 min", 30}, {"60 min", 60}, {"Never", 0},
};

constexpr std::string_view kUsbLines[] = {
    "Connect a USB cable to your computer.",
    "This device shows up as a drive. Put books in Documents.",
    "Eject it when you are done. New books appear in your library.",
    "To keep reading while it charges, tap the button on the USB screen.",
};

void show_page(const char* title, const std::string_view* lines, size_t count) {
  info_page_show(title, std::strlen(title), lines, count);
}

void show_device_info() {
  // An old list must not pass for this device's facts when the script fails.
  fs_remove(kInfoOutput);
  run_command(kDeviceInfoCommand);
  char rows[kInfoLinesMax][kReadLineSize];
  int count = read_lines(kInfoOutput, rows, kInfoLinesMax, 0);
  std::string_view lines[kInfoLinesMax];
  for (int i = 0; i < count; i++) lines[i] = rows[i];
  show_page("Device info", lines, static_cast<size_t>(count));
}

void show_storage() {
  int64_t total = 0, free = 0;
  if (disk_space_mb("/mnt/us", &total, &free) != 0) return;
  char rows[3][kStorageLineSize];
  device_storage_lines(total, free, library_scan_count(), rows);
  std::string_view lines[3] = {rows[0], rows[1], rows[2]};
  show_page("Storage", lines, 3);
}

void choose_time_zone() {
  const char* names[kTimeZoneCount];
  for (int i = 0; i < kTimeZoneCount; i++) names[i] = tz_table()[i].name;
  OptionalIndex chosen = ui_list_menu_texts("Time zone", names, kTimeZoneCount);
  if (!chosen.present) return;
  ui_state().tz = static_cast<uint8_t>(chosen.index);
  ui_state_write();
}

void choose_sleep_after() {
  const char* labels[std::size(kSleepChoices)];
  for (size_t i = 0; i < std::size(kSleepChoices); i++) labels[i] = kSleepChoices[i].label;
  OptionalIndex chosen = ui_list_menu_texts("Sleep after", labels, std::size(kSleepChoices));
  if (!chosen.present) return;
  ui_state().sleep = kSleepChoices[chosen.index].minutes;
  ui_state_write();
}

// Everything the reader would lose is on disk before the device goes down.
void power_command(const char* command) {
  library_save_all();
  run_command(command);
}

void shut_down() {
  library_save_all();
  fb_clear();
  app_wordmark_draw((screen_width() - kWordmarkSplashWidth) / 2, screen_height() / 2 - kShutDownWordmarkAboveMiddle);
  appearance_apply(true);
  run_command(kShutDownCommand);
}

}  // namespace

size_t device_options_visible(DeviceAction* actions, size_t capacity) {
  return settings_menu_listed(kDeviceRows, actions, capacity);
}

const char* device_options_label(DeviceAction action, char* out, size_t capacity) {
  if (action >= kDeviceActionCount) return text_copy_z(out, capacity, "");
  const char* label = kDeviceRows[action].label;
  const UiState& ui = ui_state();
  switch (action) {
    case kDeviceTimeZone:
      std::snprintf(out, capacity, "%s%s", label, tz_table()[ui.tz < kTimeZoneCount ? ui.tz : 0].name);
      break;
    case kDeviceSleepAfter:
      if (ui.sleep == 0) std::snprintf(out, capacity, "%sNever", label);
      else std::snprintf(out, capacity, "%s%d min", label, ui.sleep);
      break;
    case kDeviceSleepScreen:
      std::snprintf(out, capacity, "%s%s", label, ui.cover ? "Book cover" : "Clock");
      break;
    default:
      text_copy_z(out, capacity, label);
      break;
  }
  return out;
}

void device_storage_lines(int64_t total_mb, int64_t free_mb, uint64_t items, char (*lines)[kStorageLineSize]) {
  std::snprintf(lines[0], kStorageLineSize, "Total: %.1f GB", static_cast<double>(total_mb) / 1000.0);
  std::snprintf(lines[1], kStorageLineSize, "Free: %.1f GB", static_cast<double>(free_mb) / 1000.0);
  std::snprintf(lines[2], kStorageLineSize, "Items in library: %" PRIu64, items);
}

void device_options_run(DeviceAction action) {
  switch (action) {
    case kDeviceInfo: show_device_info(); break;
    case kDeviceStorage: show_storage(); break;
    case kDeviceTimeZone: choose_time_zone(); break;
    case kDeviceSleepAfter: choose_sleep_after(); break;
    case kDeviceSleepScreen:
      ui_state().cover = !ui_state().cover;
      ui_state_write();
      break;
    case kDeviceUsbMode: show_page("USB drive mode", kUsbLines, std::size(kUsbLines)); break;
    case kDeviceRestart:
      if (ui_confirm("Restart this device?", "Restart")) power_command(kRestartCommand);
      break;
    case kDeviceShutDown:
      if (ui_confirm("Shut down this device?", "Shut down")) shut_down();
      break;
    case kDeviceRestoreSystem:
      if (ui_confirm("Restore Amazon system and reboot? Reversible.", "Restore")) power_command(kRestoreSystemCommand);
      break;
  }
}

void device_options_screen() {
  DeviceAction actions[kDeviceActionCount], chosen;
  size_t count = device_options_visible(actions, kDeviceActionCount);
  size_t page = 0;
  while (settings_menu_choose("Device options", actions, count, device_options_label, &chosen, &page))
    device_options_run(chosen);
}
