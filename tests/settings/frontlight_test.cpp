// The Frontlight dialog in both layouts: where taps land (bar ends, middle,
// "-" and "+" at the limits, Done, the dark-mode line, outside the panel),
// and a scripted session whose levels reach "settings.txt".
#include "settings/frontlight.h"

#include <gtest/gtest.h>

#include "settings/settings_session.h"

namespace {

constexpr int kW = 1072;

TEST(FrontlightHit, TapsInBothLayouts) {
  struct Case {
    const char* what;
    bool full;
    int x, y, level;
    LightHitKind kind;
    int want;  // the new level for kLightLevel
  } cases[] = {
      {"bar left end", true, 140, 396, 12, kLightLevel, 0},
      {"bar right end", true, kW - 140, 396, 12, kLightLevel, 24},
      {"bar middle", true, kW / 2, 396, 3, kLightLevel, 12},
      {"minus at 0", true, 100, 396, 0, kLightLevel, 0},
      {"minus", true, 100, 300, 12, kLightLevel, 11},
      {"plus at 24", true, kW - 100, 396, 24, kLightLevel, 24},
      {"plus", true, kW - 100, 455, 12, kLightLevel, 13},
      {"done", true, kW - 100, 500, 12, kLightDone, 0},
      {"dark line", true, 300, 456, 12, kLightDarkMode, 0},
      {"dark line bottom", true, 300, 576, 12, kLightDarkMode, 0},
      {"below the panel", true, 300, 577, 12, kLightIgnore, 0},
      {"between header and panel", true, 300, 240, 12, kLightIgnore, 0},
      {"header", true, 300, 150, 12, kLightLeave, 0},
      {"overlay bar middle", false, kW / 2, 516, 20, kLightLevel, 12},
      {"overlay bar left end", false, 140, 516, 20, kLightLevel, 0},
      {"overlay plus at 24", false, kW - 20, 400, 24, kLightLevel, 24},
      {"overlay done", false, kW - 219, 620, 12, kLightDone, 0},
      {"overlay dark line", false, kW - 220, 576, 12, kLightDarkMode, 0},
      {"overlay above", false, 300, 365, 12, kLightLeave, 0},
      {"overlay below", false, 300, 697, 12, kLightLeave, 0},
  };
  for (const Case& c : cases) {
    LightHit hit = light_dialog_hit(c.x, c.y, kW, c.full, c.level);
    EXPECT_EQ(hit.kind, c.kind) << c.what;
    if (c.kind == kLightLevel) {
      EXPECT_EQ(hit.level, c.want) << c.what;
    }
  }
}

using Frontlight = SettingsSession;

TEST_F(Frontlight, LevelsAreSavedAndDoneLeaves) {
  struct Case {
    bool full;
    std::vector<std::pair<int, int>> taps;  // the last one leaves
    const char* light;
  } cases[] = {
      {true, {{140, 396}, {100, 396}, {kW - 100, 500}}, "light=0\n"},
      {true, {{kW / 2, 396}, {kW - 100, 500}}, "light=12\n"},
      {true, {{kW - 140, 396}, {kW - 100, 396}, {kW - 100, 500}}, "light=24\n"},
      {false, {{kW / 2, 516}, {100, 516}, {300, 300}}, "light=11\n"},
      {false, {{kW - 100, 516}, {kW - 100, 620}}, "light=12\n"},
  };
  for (const Case& c : cases) {
    for (auto [x, y] : c.taps) tap(x, y);
    light_dialog(c.full);
    EXPECT_NE(state_file("settings.txt").find(c.light), std::string::npos) << c.light << "\n"
                                                                           << state_file("settings.txt");
  }
  EXPECT_EQ(platform_test_remaining(), 0);
  EXPECT_EQ(platform_test_ran_dry(), 0);
}

TEST_F(Frontlight, TheDarkLineFlipsDarkModeAndLeaves) {
  tap(300, 500);
  light_dialog(true);
  EXPECT_EQ(ui_state().appearance, 2);
  EXPECT_TRUE(ui_state().night);
  tap(300, 620);
  light_dialog(false);
  EXPECT_EQ(ui_state().appearance, 1);
  EXPECT_FALSE(ui_state().night);
  EXPECT_NE(state_file("ui.txt").find("night=0\nappearance=1\n"), std::string::npos);
}

TEST_F(Frontlight, AnythingButATapClosesTheOverlayOnly) {
  platform_test_script(100, kInputThemeChanged, 0, 0);
  light_dialog(false);
  EXPECT_EQ(platform_test_remaining(), 0);
  // The full layout redraws, then leaves on a tap on the header.
  platform_test_script(1000, kInputThemeChanged, 0, 0);
  platform_test_script(1100, kInputTouchDown, 300, 100);
  platform_test_script(1140, kInputTouchUp, 300, 100);
  light_dialog(true);
  EXPECT_EQ(platform_test_remaining(), 0);
  EXPECT_EQ(platform_test_ran_dry(), 0);
  EXPECT_FALSE(data.exists("/mnt/us/fv/state/settings.txt"));
}

}  // namespace
