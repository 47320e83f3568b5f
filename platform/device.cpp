// Placeholder until the device status module lands: only what the shared
// waits need.
#include "platform/device.h"

// The desktop has no Wi-Fi control: always off.
int wifi_state() { return 0; }

// The desktop knows no battery.
int battery_percent() { return -1; }
bool power_is_charging() { return false; }

// Placeholder until the host's theme query lands: light.
bool system_prefers_dark() { return false; }
