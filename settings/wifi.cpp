#include "settings/wifi.h"

// Placeholder until the Wi-Fi screen is built: returns at once.
void settings_wifi_screen() {}
