#include "settings/quick_settings.h"

#include <cstdio>
#include <cstring>

#include "library/records.h"
#include "library/view.h"
#include "platform/device.h"
#include "platform/text.h"
#include "settings/bluetooth.h"
#include "settings/frontlight.h"
#include "settings/hub.h"
#include "settings/paper_sync.h"
#include "settings/reading_options.h"
#include "settings/settings_menu.h"
#include "ui/app_state.h"
#include "ui/appearance.h"
#include "ui/toast.h"
#include "ui/ui_state.h"
#include "ui/wait.h"

namespace {

constexpr int32_t kToastMs = 2000;

// Wi-Fi and dark mode add their state to the label.
constexpr SettingsRow<QuickAction> kQuickRows[kQuickActionCount] = {
    {kQuickWifi, "Wi-Fi: ", false},
    {kQuickAirplane, "Airplane mode", false},
    {kQuickBluetooth, "Bluetooth", false},
    {kQuickSyncPaper, "Sync today's paper now", false},
    {kQuickFrontlight, "Frontlight", false},
    {kQuickDarkMode, "Dark mode: ", true},
    {kQuickClose, "Close", false},
    {kQuickSaveAndLeave, "Save and close", false},
    {kQuickAllSettings, "All settings", true},
};

}  // namespace

size_t quick_settings_visible(QuickAction* actions, size_t capacity) {
  return settings_menu_listed(kQuickRows, actions, capacity);
}

const char* quick_settings_label(QuickAction action, char* out, size_t capacity) {
  if (action >= kQuickActionCount) return text_copy_z(out, capacity, "");
  const char* label = kQuickRows[action].label;
  if (action == kQuickWifi) std::snprintf(out, capacity, "%s%s", label, wifi_cached_state() > 0 ? "On" : "Off");
  else if (action == kQuickDarkMode) std::snprintf(out, capacity, "%s%s", label, appearance_night() ? "On" : "Off");
  else text_copy_z(out, capacity, label);
  return out;
}

bool quick_settings_run(QuickAction action) {
  switch (action) {
    case kQuickWifi:
      wifi_set_enabled(wifi_cached_state() <= 0);
      wifi_cached_forget();
      return true;
    case kQuickAirplane:
      wifi_set_enabled(false);
      wifi_cached_forget();
      run_command(kBtOffCommand);
      ui_message_wait("Airplane mode on", kToastMs);
      return true;
    case kQuickBluetooth:
      bt_menu();
      return true;
    case kQuickSyncPaper:
      paper_sync_now();
      return true;
    case kQuickFrontlight:
      light_dialog(true);
      return true;
    case kQuickDarkMode:
      appearance_toggle_dark();
      return true;
    case kQuickClose:
      app_state().screen_presented = false;
      return false;
    case kQuickSaveAndLeave:
      library_save_all();
      app_state().screen_presented = false;
      return false;
    case kQuickAllSettings:
      settings_hub();
      return true;
  }
  return true;
}

void quick_settings_panel() {
  QuickAction actions[kQuickActionCount], chosen;
  size_t count = quick_settings_visible(actions, kQuickActionCount);
  size_t page = 0;
  while (settings_menu_choose("Quick settings", actions, count, quick_settings_label, &chosen, &page))
    if (!quick_settings_run(chosen)) return;
}
