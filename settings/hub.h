// The Settings hub: the one "Settings" list of the settings areas. It runs
// the small areas itself (appearance, reading options, vocabulary, language,
// audiobooks, Wi-Fi, backup, transfer) and opens the others as screens. The
// desktop edition hides the rows whose work only device scripts do (Wi-Fi,
// Bluetooth, device options, backup, transfer, the paper's wake and fetch,
// the store script's orders). Row labels are rebuilt from Settings and
// UiState every time the list is shown; every change is saved at once, so
// the hub keeps no state of its own. Application thread only.
#pragma once
#include <cstddef>
#include <cstdint>

enum SettingsHubItem : uint8_t {
  kHubFreeBooks = 0,
  kHubAddBooks = 1,
  kHubAppearance = 2,
  kHubWifi = 3,
  kHubBluetooth = 4,
  kHubDeviceOptions = 5,
  kHubReadingOptions = 6,
  kHubVocabulary = 7,
  kHubBackup = 8,
  kHubSendBooks = 9,
  kHubLanguage = 10,
  kHubFeedWake = 11,
  kHubOrders = 12,
  kHubAudiobooks = 13,
  kHubReportBug = 14,
  kHubAbout = 15,
};

constexpr size_t kHubItemCount = 16;
constexpr size_t kHubVisibleMax = 20;       // visible rows and their row-to-item map
constexpr size_t kHubAppearanceLabelSize = 40;

// The items this edition lists, in order, into items (capacity entries);
// returns how many.
size_t settings_hub_visible_items(SettingsHubItem* items, size_t capacity);
// The row label of item into out (the Appearance row built from
// UiState.appearance); returns out.
const char* settings_hub_label(SettingsHubItem item, char* out, size_t capacity);
// Run one area, listed or not. False when the hub must close: the orders
// screen returned after a bought book was opened.
bool settings_hub_open(SettingsHubItem item);
// The "Settings" list until Back.
void settings_hub();
