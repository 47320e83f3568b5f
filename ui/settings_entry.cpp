// The ways into the settings. See settings_entry.h.
#include "ui/settings_entry.h"

namespace {

SettingsEntryHooks g_entry = {nullptr, nullptr};

}  // namespace

void ui_set_settings_entry(const SettingsEntryHooks& hooks) { g_entry = hooks; }

void ui_open_quick_settings() {
  if (g_entry.quick_settings) g_entry.quick_settings();
}

void ui_open_settings_hub() {
  if (g_entry.settings_hub) g_entry.settings_hub();
}
