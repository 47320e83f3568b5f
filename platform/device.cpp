// Placeholder until the device status module lands: only what the shared
// waits need.
#include "platform/device.h"

// The desktop has no Wi-Fi control: always off.
int wifi_state() { return 0; }
