#include "settings/hub.h"

#include <cstdio>

#include "platform/device.h"
#include "platform/text.h"
#include "settings/about.h"
#include "settings/audiobooks.h"
#include "settings/backup.h"
#include "settings/bluetooth.h"
#include "settings/bug_report.h"
#include "settings/device_options.h"
#include "settings/feed_wake.h"
#include "settings/language.h"
#include "settings/reading_options.h"
#include "settings/settings_menu.h"
#include "settings/transfer.h"
#include "settings/vocabulary.h"
#include "settings/wifi.h"
#include "state/settings.h"
#include "store/free_books.h"
#include "store/orders.h"
#include "ui/ui_state.h"

namespace {

// Every area in its fixed order. The rows this edition hides are done by
// device scripts, which never run on the desktop. The Appearance row adds
// the mode name to its label.
constexpr SettingsRow<SettingsHubItem> kHubRows[kHubItemCount] = {
    {kHubFreeBooks, "Free books and audiobooks", true},
    {kHubAddBooks, "Add books from this device", true},
    {kHubAppearance, "Appearance: ", true},
    {kHubWifi, "Wi-Fi networks", false},
    {kHubBluetooth, "Bluetooth (headphones)", false},
    {kHubDeviceOptions, "Device options", false},
    {kHubReadingOptions, "Reading options", true},
    {kHubVocabulary, "Vocabulary", true},
    {kHubBackup, "Backup & restore", false},
    {kHubSendBooks, "Send books over Wi-Fi", false},
    {kHubLanguage, "Language & dictionaries", true},
    {kHubFeedWake, "Feed and wake time", false},
    {kHubOrders, "Payments & orders", false},
    {kHubAudiobooks, "Audiobooks", true},
    {kHubReportBug, "Report a bug", true},
    {kHubAbout, "About Velloran Vuv", true},
};

}  // namespace

size_t settings_hub_visible_items(SettingsHubItem* items, size_t capacity) {
  return settings_menu_listed(kHubRows, items, capacity);
}

const char* settings_hub_label(SettingsHubItem item, char* out, size_t capacity) {
  if (item >= kHubItemCount) return text_copy_z(out, capacity, "");
  if (item != kHubAppearance) return text_copy_z(out, capacity, kHubRows[item].label);
  char label[kHubAppearanceLabelSize];
  std::snprintf(label, sizeof label, "%s%s", kHubRows[item].label, appearance_name(ui_state().appearance));
  return text_copy_z(out, capacity, label);
}

bool settings_hub_open(SettingsHubItem item) {
  switch (item) {
    case kHubFreeBooks: free_books_screen(); break;
    case kHubAddBooks: request_add_books(); break;
    case kHubAppearance: settings_appearance_menu(); break;
    case kHubWifi: settings_wifi_screen(); break;
    case kHubBluetooth: bt_menu(); break;
    case kHubDeviceOptions: device_options_screen(); break;
    case kHubReadingOptions: settings_reading_options(); break;
    case kHubVocabulary: settings_vocabulary(); break;
    case kHubBackup: settings_backup_screen(); break;
    case kHubSendBooks: settings_transfer_screen(); break;
    case kHubLanguage: settings_language_page(); break;
    case kHubFeedWake: settings_feed_wake_screen(); break;
    case kHubOrders:
      store_orders_screen();
      if (store_book_arrived) {
        store_book_arrived = false;
        return false;
      }
      break;
    case kHubAudiobooks: settings_audiobooks_menu(); break;
    case kHubReportBug: bug_report_screen(); break;
    case kHubAbout: about_screen(); break;
  }
  return true;
}

void settings_hub() {
  SettingsHubItem items[kHubVisibleMax], chosen;
  size_t count = settings_hub_visible_items(items, kHubVisibleMax);
  size_t page = 0;
  while (settings_menu_choose("Settings", items, count, settings_hub_label, &chosen, &page))
    if (!settings_hub_open(chosen)) return;
}
