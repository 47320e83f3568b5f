#include "settings/feed_wake.h"

#include <cstdio>
#include <cstring>

#include "platform/text.h"
#include "settings/paper_sync.h"
#include "state/settings.h"
#include "store/opds_browser.h"
#include "ui/keyboard.h"
#include "ui/list_menu.h"
#include "ui/ui_state.h"

namespace {

constexpr int kMinutesPerDay = 24 * 60;

// The length of a link field up to its first NUL, at most its size.
size_t link_length(const char (&field)[kSettingsLinkSize]) { return strnlen(field, kSettingsLinkSize); }

// Edit a link on the keyboard; Cancel keeps the old one.
void edit_link(const char* prompt, char (&field)[kSettingsLinkSize]) {
  char buffer[kSettingsLinkSize];
  if (!ui_keyboard_input(prompt, std::strlen(prompt), buffer, sizeof buffer, field, link_length(field), false))
    return;
  text_copy_z(field, sizeof field, buffer);
  settings_save(&settings());
}

}  // namespace

const char* feed_wake_label(int row, char* out) {
  const Settings& s = settings();
  switch (row) {
    case 0:
      if (s.morning[0])
        std::snprintf(out, kFeedWakeRowSize, "Direct edition link: %.*s", static_cast<int>(link_length(s.morning)),
                      s.morning);
      else
        std::snprintf(out, kFeedWakeRowSize, "Direct edition link: (optional; the feed below is used)");
      break;
    case 1:
      std::snprintf(out, kFeedWakeRowSize, "Feed: %.*s", static_cast<int>(link_length(s.opds)), s.opds);
      break;
    case 2:
      std::snprintf(out, kFeedWakeRowSize, "Wake and fetch at %02d:%02d   (tap for -15 min)", s.wake_h, s.wake_m);
      break;
    case 3:
      text_copy_z(out, kFeedWakeRowSize, "Wake time +15 min");
      break;
    case 4:
      text_copy_z(out, kFeedWakeRowSize, ui_state().morning ? "Morning wake: On" : "Morning wake: Off");
      break;
    case 5:
      text_copy_z(out, kFeedWakeRowSize, "Sync now");
      break;
    default:
      text_copy_z(out, kFeedWakeRowSize, "Browse the feed");
      break;
  }
  return out;
}

void feed_wake_shift(int minutes) {
  Settings& s = settings();
  int t = ((s.wake_h * 60 + s.wake_m + minutes) % kMinutesPerDay + kMinutesPerDay) % kMinutesPerDay;
  s.wake_h = t / 60;
  s.wake_m = t % 60;
  settings_save(&s);
}

void feed_wake_run(int row) {
  Settings& s = settings();
  switch (row) {
    case 0: edit_link("Direct EPUB link (optional)", s.morning); break;
    case 1: edit_link("Feed link", s.opds); break;
    case 2: feed_wake_shift(-kWakeStepMinutes); break;
    case 3: feed_wake_shift(kWakeStepMinutes); break;
    case 4:
      ui_state().morning = !ui_state().morning;
      ui_state_write();
      break;
    case 5: paper_sync_now(); break;
    case 6: opds_browser_screen(s.opds, link_length(s.opds)); break;
    default: break;
  }
}

void settings_feed_wake_screen() {
  size_t page = 0;
  while (true) {
    char labels[kFeedWakeRows][kFeedWakeRowSize];
    for (int i = 0; i < kFeedWakeRows; i++) feed_wake_label(i, labels[i]);
    OptionalIndex chosen = ui_list_menu_rows("Feed and wake time", labels[0], sizeof labels[0], kFeedWakeRows, &page,
                                                kListRowsLabelValue);
    if (!chosen.present) break;
    feed_wake_run(static_cast<int>(chosen.index));
  }
  settings_save(&settings());
}
