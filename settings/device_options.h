// Device options: the e-reader's own settings and power actions (device
// facts, storage, time zone, sleep delay, the sleep screen, USB drive help,
// restart, shut down, restoring the system it came with). The desktop lists
// only the sleep-screen row; the power actions save everything first and
// then hand their command to the device's shell, which runs nothing here.
#pragma once
#include <cstddef>
#include <cstdint>

enum DeviceAction : uint8_t {
  kDeviceInfo = 0,
  kDeviceStorage = 1,
  kDeviceTimeZone = 2,
  kDeviceSleepAfter = 3,
  kDeviceSleepScreen = 4,
  kDeviceUsbMode = 5,
  kDeviceRestart = 6,
  kDeviceShutDown = 7,
  kDeviceRestoreSystem = 8,
};

constexpr size_t kDeviceActionCount = 9;
constexpr size_t kStorageLineSize = 80;

constexpr const char kDeviceInfoCommand[] = "sh /mnt/us/fv/bin/fv-info.sh >/tmp/fv-info.txt 2>/dev/null";
constexpr const char kRestartCommand[] = "sync; reboot";
constexpr const char kShutDownCommand[] = "sync; poweroff";
constexpr const char kRestoreSystemCommand[] =
    "sh /mnt/us/fv/bin/fv-revert.sh >/mnt/us/fv/revert.log 2>&1; sync; reboot";

// The actions this edition lists, in order; returns how many.
size_t device_options_visible(DeviceAction* actions, size_t capacity);
const char* device_options_label(DeviceAction action, char* out, size_t capacity);
// Run one action, listed or not.
void device_options_run(DeviceAction action);
// The three lines of the Storage page for the given figures in MB.
void device_storage_lines(int64_t total_mb, int64_t free_mb, uint64_t items, char (*lines)[kStorageLineSize]);
// The "Device options" list until Back.
void device_options_screen();
