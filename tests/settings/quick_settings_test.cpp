// Quick settings: the desktop's two rows, the dark-mode flip, "All settings",
// and the hidden actions through the recording shell hook.
#include "settings/quick_settings.h"

#include <gtest/gtest.h>

#include "library/records.h"
#include "settings/paper_sync.h"
#include "settings/reading_options.h"
#include "settings/settings_menu.h"
#include "settings/settings_session.h"
#include "ui/appearance.h"
#include "ui/list_menu.h"
#include "ui/ui_state.h"
#include "display/framebuffer.h"
#include "support/presented_frames.h"
#include "support/read_file.h"
#include "support/screen_png.h"
#include "book/scan.h"

namespace {

std::vector<std::string> visible_labels() { return listed_labels(quick_settings_visible, quick_settings_label); }

class QuickSettings : public SettingsSession {
 protected:
  std::string toast_text() {
    int h = fb_state().height;
    return ocr_framebuffer(0, h - 200, fb_state().width, h - 60, data.root() + "/toast.png");
  }
};

TEST_F(QuickSettings, TheDesktopListsDarkModeAndAllSettings) {
  EXPECT_EQ(visible_labels(), (std::vector<std::string>{"Dark mode: Off", "All settings"}));
  platform_test_set_prefers_dark(true);
  EXPECT_EQ(visible_labels()[0], "Dark mode: On");
}

TEST_F(QuickSettings, DarkModeFlipsAndAllSettingsOpensTheHub) {
  row(0);   // dark mode on
  row(1);   // All settings
  back();   // the hub
  back();   // Quick settings
  quick_settings_panel();
  EXPECT_EQ(ui_state().appearance, 2);
  EXPECT_NE(state_file("ui.txt").find("night=1\nappearance=2\n"), std::string::npos);
  EXPECT_EQ(platform_test_remaining(), 0);
  EXPECT_EQ(platform_test_ran_dry(), 0);

  // Following a dark system, turning dark mode off chooses Light.
  ui_state_reset();
  platform_test_set_prefers_dark(true);
  row(0);
  back();
  quick_settings_panel();
  EXPECT_EQ(ui_state().appearance, 1);
  EXPECT_FALSE(ui_state().night);
}

// With Appearance on System the desktop turns dark while a list with the
// dark mode row is up: the row reads "Dark mode: On" at once, so the tap it
// then takes turns dark mode off (Light), as the row said it would.
struct ThemeTurns {
  static inline std::vector<PresentedFrame> frames;
  static void on_present(bool) {
    frames.push_back(frame_now());
    if (frames.size() != 1) return;
    platform_test_set_prefers_dark(true);
    platform_push_event(kInputThemeChanged, 0, 0);
  }
};

TEST_F(QuickSettings, TheDarkModeRowFollowsTheDesktopsTheme) {
  struct Case {
    const char* title;
    void (*screen)();
    std::vector<std::string> (*rows)();  // as they read now
    int dark_row;
  };
  const Case cases[] = {
      {"Quick settings", quick_settings_panel, visible_labels, 0},
      {"Reading options", settings_reading_options,
       [] {
         int rows[16];
         std::vector<std::string> labels;
         for (size_t i = 0, n = reading_options_listed(rows, 16); i < n; i++) {
           char text[kSettingsRowSize];
           labels.push_back(reading_options_label(rows[i], text, sizeof text));
         }
         return labels;
       },
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    ui_state_reset();
    ASSERT_EQ(c.rows()[c.dark_row], "Dark mode: Off");
    ThemeTurns::frames.clear();
    display_test_observe_presents(ThemeTurns::on_present);
    row(c.dark_row);
    back();
    c.screen();
    display_test_observe_presents(nullptr);
    EXPECT_EQ(ui_state().appearance, kAppearanceLight);
    EXPECT_FALSE(ui_state().night);

    ui_state_reset();  // System on a dark desktop: how the rows read after the change
    std::vector<std::string> texts = c.rows();
    platform_test_set_prefers_dark(false);
    ASSERT_EQ(texts[c.dark_row], "Dark mode: On");
    std::vector<ListMenuItem> items;
    for (const std::string& t : texts) items.push_back({t.data(), t.size()});
    list_menu_draw(c.title, items.data(), items.size(), 0, kListRowsLabelValue);
    PresentedFrame want = frame_now();
    ASSERT_GE(ThemeTurns::frames.size(), 2u);
    const PresentedFrame& turned = ThemeTurns::frames[1];  // drawn again for the new theme
    int differ = 0;
    for (int y = kListTop; y < kListTop + static_cast<int>(items.size()) * kListRowHeight; y++)
      for (int x = 0; x < want.width; x++) differ += turned.at(x, y) != want.at(x, y);
    EXPECT_EQ(differ, 0) << "the rows still read as before the theme changed";
  }
}

TEST_F(QuickSettings, HiddenActionsRunTheirCommands) {
  EXPECT_TRUE(quick_settings_run(kQuickAirplane));
  EXPECT_EQ(fake_shell_commands(), std::vector<std::string>{"sh /mnt/us/fv/bin/fv-bt.sh off >/dev/null 2>&1"});
  EXPECT_NE(toast_text().find("Airplane mode on"), std::string::npos);

  char label[40];
  EXPECT_STREQ(quick_settings_label(kQuickWifi, label, sizeof label), "Wi-Fi: Off");
  EXPECT_STREQ(quick_settings_label(kQuickSyncPaper, label, sizeof label), "Sync today's paper now");
  EXPECT_TRUE(quick_settings_run(kQuickWifi));
}

TEST_F(QuickSettings, PaperSyncSaysSuccessOnlyWhenTheScriptSucceeded) {
  fake_shell_reset();
  EXPECT_TRUE(quick_settings_run(kQuickSyncPaper));
  EXPECT_EQ(fake_shell_commands(), std::vector<std::string>{kPaperSyncCommand});
  EXPECT_NE(toast_text().find("Could not sync the paper."), std::string::npos) << toast_text();

  // The script fetched an edition: the rescan lists it.
  std::string book = reader_fixture_book("the-law.epub");
  fake_shell_answer({"fv-morning.sh sync", 0, {{"/mnt/us/documents/paper.epub", read_file(book)}}});
  EXPECT_TRUE(paper_sync_now());
  EXPECT_NE(toast_text().find("pinned at the top of the library"), std::string::npos) << toast_text();
  EXPECT_EQ(library_scan_count(), 1u);
}

TEST_F(QuickSettings, SaveAndCloseWritesTheStateFilesAndLeaves) {
  app_state().screen_presented = true;
  EXPECT_FALSE(quick_settings_run(kQuickSaveAndLeave));
  EXPECT_FALSE(app_state().screen_presented);
  for (const char* file : {"library.tsv", "settings.txt", "ui.txt"})
    EXPECT_TRUE(data.exists(std::string("/mnt/us/fv/state/") + file)) << file;
  EXPECT_FALSE(quick_settings_run(kQuickClose));
}

}  // namespace
