#include "settings/reading_options.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "platform/device.h"
#include "platform/text.h"
#include "reader/layout.h"
#include "reader/open.h"
#include "state/settings.h"
#include "ui/app_state.h"
#include "ui/appearance.h"
#include "ui/list_menu.h"
#include "ui/ui_state.h"

namespace {

constexpr int kReadingRows = 7;
constexpr int kRowRefreshNow = 6;
constexpr size_t kRowLabelSize = 80;

// Which rows this edition lists. The full-refresh interval, the page-turn
// waveform and the refresh now serve an e-ink screen, and what happens after
// buying serves the store: none of them changes anything in a window.
constexpr bool kRowListed[kReadingRows] = {true, false, true, true, false, false, false};

constexpr const char* kAppearanceNames[] = {"System", "Light", "Dark"};
constexpr int kFontSizes[] = {28, 32, 36, 40, 44, 48, 56, 64};
constexpr const char* kFontSizeNames[] = {"28", "32", "36", "40", "44", "48", "56", "64"};

struct RefreshChoice {
  const char* label;
  int32_t pages;
};
constexpr RefreshChoice kRefreshChoices[] = {
    {"Never (fastest)", 0}, {"Every 6 pages", 6}, {"Every 12 pages", 12}, {"Every 24 pages", 24}, {"Every page", 1},
};
constexpr const char* kPageTurnNames[] = {"Fastest", "Balanced", "Sharpest"};
constexpr const char* kPageTurnChoices[] = {
    "Fastest (0.23 s, light ghosting)", "Balanced (0.31 s, recommended)", "Sharpest (0.48 s)"};
constexpr const char* kBuyChoices[] = {"Open it at the cover", "Keep it in my library"};

// A list of fixed labels; the chosen index, or not present for Back.
template <size_t N>
OptionalIndex choose(const char* title, const char* const (&labels)[N]) {
  return ui_list_menu_texts(title, labels, N);
}

void choose_font_size() {
  OptionalIndex chosen = choose("Default font size", kFontSizeNames);
  if (!chosen.present) return;
  settings().font = kFontSizes[chosen.index];
  layout().params.font_size = static_cast<uint32_t>(settings().font);
  settings_save(&settings());
  reader_relayout();
}

void choose_refresh() {
  const char* labels[std::size(kRefreshChoices)];
  for (size_t i = 0; i < std::size(kRefreshChoices); i++) labels[i] = kRefreshChoices[i].label;
  OptionalIndex chosen = choose("Full page refresh", labels);
  if (!chosen.present) return;
  ui_state().refresh = kRefreshChoices[chosen.index].pages;
  ui_state_write();
}

void flip_alignment() {
  UiState& ui = ui_state();
  ui.align = !ui.align;
  layout().params.left_align = ui.align ? 1 : 0;
  ui_state_write();
  reader_relayout();
}

void choose_page_turns() {
  OptionalIndex chosen = choose("Page turns", kPageTurnChoices);
  if (!chosen.present) return;
  ui_state().pq = static_cast<uint8_t>(chosen.index);
  ui_state_write();
}

void choose_after_buying() {
  OptionalIndex chosen = choose("After buying a book", kBuyChoices);
  if (!chosen.present) return;
  ui_state().buy = chosen.index == 1;
  ui_state_write();
}

}  // namespace

const char* appearance_name(int appearance) {
  return kAppearanceNames[appearance >= 0 && appearance <= 2 ? appearance : 0];
}

void appearance_toggle_dark() {
  UiState& ui = ui_state();
  bool night = appearance_night();
  ui.appearance = night ? 1 : 2;
  ui.night = !night;
  ui_state_write();
  app_state().screen_presented = false;
}

void settings_appearance_menu() {
  OptionalIndex chosen = choose("Appearance", kAppearanceNames);
  if (!chosen.present) return;
  UiState& ui = ui_state();
  ui.appearance = static_cast<uint8_t>(chosen.index);
  ui.night = chosen.index == 2 || (chosen.index == 0 && system_prefers_dark());
  ui_state_write();
  app_state().screen_presented = false;
}

const char* reading_options_label(int row, char* out, size_t capacity) {
  const Settings& s = settings();
  const UiState& ui = ui_state();
  switch (row) {
    case 0:
      std::snprintf(out, capacity, "Default font size: %d", s.font);
      break;
    case 1:
      if (ui.refresh < 1) std::snprintf(out, capacity, "Page refresh: never");
      else std::snprintf(out, capacity, "Page refresh: every %d pages", ui.refresh);
      break;
    case 2:
      std::snprintf(out, capacity, "Alignment: %s", ui.align ? "Left" : "Justified");
      break;
    case 3:
      std::snprintf(out, capacity, "Dark mode: %s", appearance_night() ? "On" : "Off");
      break;
    case 4:
      std::snprintf(out, capacity, "Page turns: %s", kPageTurnNames[ui.pq <= 2 ? ui.pq : 1]);
      break;
    case 5:
      std::snprintf(out, capacity, "After buying a book: %s", kBuyChoices[ui.buy ? 1 : 0]);
      break;
    default:
      text_copy_z(out, capacity, "Refresh the screen now");
      break;
  }
  return out;
}

size_t reading_options_listed(int* rows, size_t capacity) {
  size_t count = 0;
  for (int row = 0; row < kReadingRows; row++)
    if (kRowListed[row] && count < capacity) rows[count++] = row;
  return count;
}

void settings_reading_options() {
  size_t page = 0;
  int rows[kReadingRows];
  size_t count = reading_options_listed(rows, kReadingRows);
  // Written again after every event the waits handled: "Dark mode" follows
  // the desktop's theme while the list is up.
  struct Labels {
    const int* rows;
    size_t count;
    char texts[kReadingRows][kRowLabelSize];
    ListMenuItem items[kReadingRows];
    void write() {
      for (size_t i = 0; i < count; i++) {
        reading_options_label(rows[i], texts[i], sizeof texts[i]);
        items[i] = {texts[i], std::strlen(texts[i])};
      }
    }
  };
  while (true) {
    Labels labels{rows, count, {}, {}};
    labels.write();
    const ListMenuRefresh refresh{[](void* context) { static_cast<Labels*>(context)->write(); }, &labels};
    OptionalIndex chosen =
        ui_list_menu("Reading options", labels.items, count, &page, kListRowsLabelValue, &refresh);
    if (!chosen.present || rows[chosen.index] == kRowRefreshNow) break;
    switch (rows[chosen.index]) {
      case 0: choose_font_size(); break;
      case 1: choose_refresh(); break;
      case 2: flip_alignment(); break;
      case 3: appearance_toggle_dark(); break;
      case 4: choose_page_turns(); break;
      case 5: choose_after_buying(); break;
      default: break;
    }
  }
  app_state().screen_presented = false;
}
