// The Settings hub in the real program's window under a virtual X server:
// the Appearance choice shows its paper at once and "System" follows the
// desktop's colour scheme (a stand-in portal on a private session bus),
// and "Add books from this device" imports through the file dialog (a
// stand-in zenity) into the home screen's list.
//
// SettingsWindow.UnderXvfb re-runs this test program under its own Xvfb and
// session bus with the SettingsWindowDriver tests; run on their own they skip.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/fake_portal.h"
#include "support/program_window.h"
#include "support/read_file.h"
#include "support/run_command.h"
#include "support/screen_png.h"
#include "support/temp_dir.h"
#include "support/x11_close.h"
#include "support/xvfb.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kLightPaper = "236,238,238";
constexpr const char* kDarkPaper = "29,41,37";
// A blank spot of every list screen, below its rows and above the pager.
constexpr int kBlankX = 536, kBlankY = 1270;
constexpr int kStatusBarY = 40;

int row_y(int row) { return 226 + row * 140 + 70; }

#define DRIVER_OR_SKIP() \
  if (!getenv("FOLIVEX_SETTINGS_WINDOW_DRIVER")) GTEST_SKIP() << "runs under its own Xvfb only"

// The home screen, then Quick settings, "All settings": the hub.
void open_hub(ProgramWindow& p) {
  ASSERT_TRUE(p.wait_first_screen());
  ASSERT_TRUE(p.tap_and_settle(500, kStatusBarY));
  ASSERT_TRUE(p.tap_and_settle(500, row_y(1)));
}

TEST(SettingsWindowDriver, AppearanceShowsAtOnceAndSystemFollowsTheDesktop) {
  DRIVER_OR_SKIP();
  ASSERT_NE(getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);
  FakePortalRun portal_run(1);
  ASSERT_TRUE(portal_run.started);
  FakePortal& portal = fake_portal();
  TempDir tmp("settings-window");
  ASSERT_TRUE(tmp.created());
  std::string shot = tmp.path("shot.png");
  ProgramWindow p;
  ASSERT_TRUE(p.start(tmp.path("data"), {}));
  ASSERT_TRUE(p.find_window(kWindowSettleMs));
  EXPECT_EQ(p.wait_colour(kBlankX, kBlankY, kDarkPaper, kWindowSettleMs, shot), kDarkPaper)
      << "System on a dark desktop";

  open_hub(p);
  ASSERT_TRUE(p.tap_and_settle(500, row_y(2)));  // Appearance
  ASSERT_TRUE(p.tap_and_settle(500, row_y(1)));  // Light
  EXPECT_EQ(p.wait_colour(kBlankX, kBlankY, kLightPaper, kWindowSettleMs, shot), kLightPaper) << "Light";
  ASSERT_TRUE(p.tap_and_settle(500, row_y(2)));
  ASSERT_TRUE(p.tap_and_settle(500, row_y(0)));  // System
  EXPECT_EQ(p.wait_colour(kBlankX, kBlankY, kDarkPaper, kWindowSettleMs, shot), kDarkPaper) << "System";

  // The desktop turns light: the hub follows with no tap. The change is
  // sent until it is seen: the watcher subscribes on a thread of its own.
  portal.scheme = 2;
  std::string seen;
  for (double end = now_ms() + kWindowSettleMs; seen != kLightPaper && now_ms() < end;) {
    portal.emit_change = true;
    pause_ms(50);
    seen = p.colour_at(kBlankX, kBlankY, shot);
  }
  EXPECT_EQ(seen, kLightPaper) << "after the desktop changed";
  EXPECT_NE(read_file(tmp.path("data/fv/state/ui.txt")).find("appearance=0\n"), std::string::npos);
  ASSERT_TRUE(x11_send_close_request(p.window));
  EXPECT_EQ(p.wait_exit(kWindowSettleMs), 0);
}

TEST(SettingsWindowDriver, AddBooksImportsThroughTheFileDialog) {
  DRIVER_OR_SKIP();
  ASSERT_FALSE(run_output("command -v tesseract").empty()) << "tesseract is missing";
  TempDir tmp("settings-add");
  ASSERT_TRUE(tmp.created());
  std::string book = tmp.path("fixture-book.epub");
  fs::copy_file(std::string(FOLIVEX_TEST_DIR) + "/fixtures/epub/pandoc-epub2.epub", book);
  fs::create_directories(tmp.path("bin"));
  std::ofstream(tmp.path("bin/zenity")) << "#!/bin/sh\nprintf '%s\\n' '" << book << "'\n";
  fs::permissions(tmp.path("bin/zenity"), fs::perms::owner_all);
  std::string path = tmp.path("bin") + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
  ProgramWindow p;
  // No portal answers on this bus, so the dialog is zenity's.
  ASSERT_TRUE(p.start(tmp.path("data"), {}, {"PATH=" + path}));
  ASSERT_TRUE(p.find_window(kWindowSettleMs));
  open_hub(p);
  p.tap(500, row_y(1));  // Add books from this device
  std::string imported = tmp.path("data/documents/fixture-book.epub");
  for (double end = now_ms() + kWindowSettleMs; !fs::exists(imported) && now_ms() < end;) pause_ms(50);
  ASSERT_TRUE(fs::exists(imported)) << read_file(tmp.path("data/fv/folivex.log"));
  ASSERT_TRUE(p.settle());
  ASSERT_TRUE(p.tap_and_settle(100, 160));  // back: Quick settings
  p.tap(100, 160);                          // back: home
  std::string text;
  for (double end = now_ms() + kWindowSettleMs; text.find("Fixture Book") == std::string::npos && now_ms() < end;) {
    pause_ms(300);
    std::string png = tmp.path("home.png");
    ASSERT_TRUE(p.capture(png));
    GreyImage img = load_grey_png(png);
    text = ocr_rect(img, 0, 0, img.w, img.h, tmp.path("ocr.png"));
  }
  EXPECT_NE(text.find("Fixture Book"), std::string::npos) << text;
  ASSERT_TRUE(x11_send_close_request(p.window));
  EXPECT_EQ(p.wait_exit(kWindowSettleMs), 0);
}

TEST(SettingsWindow, UnderXvfb) {
  std::string out;
  ASSERT_EQ(run_command("command -v Xvfb && command -v xdotool && command -v import && command -v dbus-run-session",
                        &out),
            0)
      << "Xvfb, xdotool, ImageMagick or dbus-run-session is missing: " << out;
  VirtualDisplay display;
  ASSERT_TRUE(display.start()) << "Xvfb did not start";
  std::string command = "FOLIVEX_SETTINGS_WINDOW_DRIVER=1 DISPLAY=:" + std::to_string(display.number) +
                        " dbus-run-session -- '" + self_path() + "' --gtest_filter='SettingsWindowDriver.*'";
  out.clear();
  int status = run_bounded(command, 200, &out);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("[  PASSED  ] 2 tests"), std::string::npos) << out;
}

}  // namespace
