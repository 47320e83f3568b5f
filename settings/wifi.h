// The "Wi-Fi networks" area of the Settings hub (device only).
#pragma once

void settings_wifi_screen();
