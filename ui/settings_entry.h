// The two ways into the settings that the screens offer: Quick settings from
// a tap on the status bar, the Settings hub from a menu row. The settings
// screens stand above every screen that opens them (they reach the library,
// the reader and the store), so the application registers them here at
// start. Application thread only.
#pragma once

struct SettingsEntryHooks {
  void (*quick_settings)();  // the Quick settings panel, until it closes
  void (*settings_hub)();    // the Settings hub, until it is left
};
void ui_set_settings_entry(const SettingsEntryHooks& hooks);

// Open the panel or the hub and return when it is left (nothing when none
// is registered).
void ui_open_quick_settings();
void ui_open_settings_hub();
