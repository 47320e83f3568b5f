// Quick settings: the short list of things a reader changes often, opened
// from the status bar of the top-level screens. Nine actions; the desktop
// lists the dark-mode row and "All settings" (the others drive Wi-Fi,
// Bluetooth, the front light and the paper's fetch through the device).
#pragma once
#include <cstddef>
#include <cstdint>

enum QuickAction : uint8_t {
  kQuickWifi = 0,
  kQuickAirplane = 1,
  kQuickBluetooth = 2,
  kQuickSyncPaper = 3,
  kQuickFrontlight = 4,
  kQuickDarkMode = 5,
  kQuickClose = 6,
  kQuickSaveAndLeave = 7,
  kQuickAllSettings = 8,
};

constexpr size_t kQuickActionCount = 9;

// The actions this edition lists, in order; returns how many.
size_t quick_settings_visible(QuickAction* actions, size_t capacity);
// The row text of action as it reads now.
const char* quick_settings_label(QuickAction action, char* out, size_t capacity);
// Run one action; false when the panel returns after it.
bool quick_settings_run(QuickAction action);
// The list until Back, "Close" or "Save and close".
void quick_settings_panel();
