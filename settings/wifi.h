// "Wi-Fi networks" (device only): switch Wi-Fi, scan and join a network,
// forget a saved one, and show the status, all through the device's Wi-Fi
// script. Names and the password reach the script single-quoted.
#pragma once
#include <cstddef>

constexpr size_t kWifiJoinCommandSize = 1400;
constexpr size_t kWifiForgetCommandSize = 900;
constexpr size_t kWifiPasswordCapacity = 96;

// The join and forget commands for a network name (and password) into out;
// false (out empty) when a quoted text or the command does not fit.
bool wifi_cmd_join(char* out, const char* name, const char* password);
bool wifi_cmd_forget(char* out, const char* name);
// "Wi-Fi: On (tap to toggle)" or "... Off ..." by the device's Wi-Fi state.
const char* wifi_toggle_label(char* out, size_t capacity);
void settings_wifi_screen();
