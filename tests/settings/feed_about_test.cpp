// "Feed and wake time" (the wake time around midnight, the links and their
// keyboard, the morning flag, sync now), and the About and USB drive screens
// on tall and short screens.
#include <gtest/gtest.h>

#include <string>

#include "resources/version.h"
#include "settings/about.h"
#include "settings/feed_wake.h"
#include "settings/paper_sync.h"
#include "settings/settings_session.h"
#include "support/screen_png.h"

namespace {

using FeedWake = SettingsSession;

std::string label(int row) {
  char out[kFeedWakeRowSize];
  return feed_wake_label(row, out);
}

TEST_F(FeedWake, TheWakeTimeWrapsAroundMidnight) {
  settings().wake_h = 0;
  settings().wake_m = 5;
  row(2);  // -15
  back();
  settings_feed_wake_screen();
  EXPECT_EQ(label(2), "Wake and fetch at 23:50   (tap for -15 min)");
  EXPECT_NE(state_file("settings.txt").find("wake=23:50\n"), std::string::npos);
  row(3);  // +15
  back();
  settings_feed_wake_screen();
  EXPECT_EQ(label(2), "Wake and fetch at 00:05   (tap for -15 min)");
  feed_wake_shift(-24 * 60 - 15);
  EXPECT_EQ(label(2), "Wake and fetch at 23:50   (tap for -15 min)");
}

TEST_F(FeedWake, LinksAreEditedOnTheKeyboardAndCancelKeepsThem) {
  EXPECT_EQ(label(0), "Direct edition link: (optional; the feed below is used)");
  std::string feed = settings().opds;
  ASSERT_FALSE(feed.empty());
  EXPECT_EQ(label(1), "Feed: " + feed);
  row(1);
  type("xyz");
  key("Cancel");
  row(0);
  type("https://paper.example/today.epub");
  key("Done");
  back();
  settings_feed_wake_screen();
  EXPECT_EQ(settings().opds, feed);
  EXPECT_STREQ(settings().morning, "https://paper.example/today.epub");
  EXPECT_EQ(label(0), "Direct edition link: https://paper.example/today.epub");
  EXPECT_NE(state_file("settings.txt").find("morning=https://paper.example/today.epub\n"), std::string::npos);
  EXPECT_EQ(platform_test_ran_dry(), 0);
}

TEST_F(FeedWake, MorningWakeFlipsAndSyncNowReportsTheScript) {
  EXPECT_EQ(label(4), "Morning wake: On");
  row(4);
  row(5);  // Sync now: the desktop's runner fails
  dismiss();
  back();
  settings_feed_wake_screen();
  EXPECT_EQ(label(4), "Morning wake: Off");
  EXPECT_NE(state_file("ui.txt").find("morning=0\n"), std::string::npos);
  EXPECT_EQ(fake_shell_commands(), std::vector<std::string>{kPaperSyncCommand});
  EXPECT_EQ(toast(), "Could not sync the paper.");
  // Leaving saves the settings once more.
  EXPECT_TRUE(data.exists("/mnt/us/fv/state/settings.txt"));
}

class AboutScreen : public SettingsSession {
 protected:
  // Rows holding ink between top and bottom, at x from 40 on.
  static int ink_rows(int top, int bottom) { return framebuffer_ink_rows(40, top, bottom); }
};

TEST_F(AboutScreen, TheVersionLineIsTheBuilds) {
  char line[kAboutVersionSize];
  EXPECT_EQ(std::string(about_version_line(line)), std::string("Version ") + app_version() + "  \xC2\xB7  Linux");
  tap(500, 700);
  EXPECT_EQ(about_screen(), kEventTap);
}

TEST_F(AboutScreen, ShortScreensLeaveOutWhatDoesNotFit) {
  Framebuffer& fb = fb_state();
  int saved = fb.height;
  struct Case {
    int height;
    bool version;      // ink on the version line's band
    int ink_below;     // first y from which no row has ink
  } cases[] = {{1448, true, 1200}, {600, true, 480}, {535, false, 380}, {500, false, 380}};
  for (const Case& c : cases) {
    fb.height = c.height;
    about_draw();
    EXPECT_EQ(ink_rows(420, 470) > 0, c.version) << c.height;
    EXPECT_EQ(ink_rows(c.ink_below, c.height), 0) << c.height;
  }
  fb.height = saved;
  about_draw();
  EXPECT_GT(ink_rows(480, 1000), 150);  // the paragraphs
}

TEST_F(AboutScreen, TheUsbButtonFrameIsAtTheReturnedY) {
  int top = usb_drive_screen();
  const Framebuffer& fb = fb_state();
  EXPECT_GT(top, 310);
  EXPECT_EQ(fb.pixels[top * fb.width + 100], 0);
  EXPECT_EQ(fb.pixels[(top + 2) * fb.width + 100], 0);
  EXPECT_EQ(fb.pixels[(top - 1) * fb.width + 100], 255);
  EXPECT_EQ(fb.pixels[(top + 149) * fb.width + 100], 0);
  EXPECT_EQ(fb.pixels[(top + 75) * fb.width + 48], 0);
}

}  // namespace
