// Which list menus draw their rows as label and value: the navigation menus
// do, every "›" at the right margin; the lists of choices draw each row
// whole at the left. Each menu is shown for real and left with Back, and its
// first row is read off the frame it left behind.
#include <gtest/gtest.h>

#include "audio/menus.h"
#include "library/menu.h"
#include "reader/book_menu.h"
#include "settings/audiobooks.h"
#include "settings/backup.h"
#include "settings/bluetooth.h"
#include "settings/bug_report.h"
#include "settings/device_options.h"
#include "settings/feed_wake.h"
#include "settings/hub.h"
#include "settings/quick_settings.h"
#include "settings/reading_options.h"
#include "settings/settings_session.h"
#include "settings/wifi.h"
#include "store/free_books.h"

namespace {

class MenuRowStyles : public SettingsSession {
 protected:
  // Ink in the first row's band between x0 and x1.
  bool first_row_ink(int x0, int x1) {
    const Framebuffer& fb = fb_state();
    for (int y = kListTop; y < kListTop + kListRowHeight - 2; y++)
      for (int x = x0; x < x1; x++)
        if (fb.pixels[y * fb.width + x] < 128) return true;
    return false;
  }
};

TEST_F(MenuRowStyles, NavigationMenusSplitLabelAndValueAndChoicesDoNot) {
  struct Case {
    const char* title;
    void (*show)();
    bool label_value;
  };
  const Case cases[] = {
      {"Settings", settings_hub, true},
      {"Quick settings", quick_settings_panel, true},
      {"Device options", device_options_screen, true},
      {"Reading options", settings_reading_options, true},
      {"Wi-Fi networks", settings_wifi_screen, true},
      {"Bluetooth (headphones only)", bt_menu, true},
      {"Backup & restore", settings_backup_screen, true},
      {"Feed and wake time", settings_feed_wake_screen, true},
      {"Report a bug", bug_report_screen, true},
      {"Library", library_menu, true},
      {"Free books", free_books_screen, true},
      {"Book", book_menu_screen, true},
      {"Speed", audio_speed_menu, false},
      {"Sleep timer", audio_timer_menu, false},
      {"Audiobooks", settings_audiobooks_menu, false},
      {"Appearance", settings_appearance_menu, false},
  };
  open("pride-and-prejudice.epub");
  for (const Case& c : cases) {
    fb_clear();
    back();
    c.show();
    ASSERT_TRUE(first_row_ink(48, 120)) << c.title << " drew no list";
    // A label and value row ends in "›" at the right margin.
    EXPECT_EQ(first_row_ink(fb_state().width - 80, fb_state().width - 40), c.label_value) << c.title;
  }
  EXPECT_EQ(platform_test_ran_dry(), 0);
}

}  // namespace
