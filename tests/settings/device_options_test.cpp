// Device options: the desktop's one row, and every hidden action through the
// recording shell hook (exact commands, what is saved before a power
// command, the storage page's figures, the sleep and zone choices).
#include "settings/device_options.h"

#include <gtest/gtest.h>

#include "book/position.h"
#include "settings/settings_session.h"
#include "support/screen_png.h"

namespace {

constexpr int kConfirmYes[2] = {800, 864};
constexpr int kConfirmCancel[2] = {300, 864};

class DeviceOptions : public SettingsSession {
 protected:
  // The wordmark alone, centred, its top 60 px above the middle.
  void expect_shut_down_screen() {
    const Framebuffer& fb = fb_state();
    int top = fb.height, bottom = -1, left = fb.width, right = -1;
    for (int y = 0; y < fb.height; y++)
      for (int x = 0; x < fb.width; x++)
        if (fb.pixels[y * fb.width + x] < 200) {
          top = std::min(top, y);
          bottom = std::max(bottom, y);
          left = std::min(left, x);
          right = std::max(right, x);
        }
    EXPECT_GE(top, fb.height / 2 - 60);
    EXPECT_LT(bottom, fb.height / 2 - 60 + 79);
    EXPECT_GE(left, (fb.width - 756) / 2);
    EXPECT_LT(right, (fb.width + 756) / 2);
  }
  std::string screen_text() {
    return ocr_framebuffer(0, 226, fb_state().width, fb_state().height, data.root() + "/page.png");
  }
};

TEST_F(DeviceOptions, TheDesktopRowFlipsTheSleepScreen) {
  EXPECT_EQ(listed_labels(device_options_visible, device_options_label),
            std::vector<std::string>{"Sleep screen: Book cover"});
  char label[80];
  row(0);
  back();
  device_options_screen();
  EXPECT_NE(state_file("ui.txt").find("cover=0\n"), std::string::npos);
  EXPECT_STREQ(device_options_label(kDeviceSleepScreen, label, sizeof label), "Sleep screen: Clock");
  row(0);
  back();
  device_options_screen();
  EXPECT_NE(state_file("ui.txt").find("cover=1\n"), std::string::npos);
  EXPECT_EQ(platform_test_ran_dry(), 0);
}

TEST_F(DeviceOptions, PowerActionsSaveEverythingThenRunTheirCommand) {
  open("the-law.epub");
  char pos[kStatePathSize];
  ASSERT_TRUE(book_state_file(pos, sizeof pos, path().c_str(), ".pos"));
  std::string state = "/mnt/us/fv/state/";
  const std::vector<std::string> files = {pos, state + "library.tsv", state + "settings.txt", state + "ui.txt"};
  struct Case {
    DeviceAction action;
    const char* command;
  } cases[] = {
      {kDeviceRestart, "sync; reboot"},
      {kDeviceShutDown, "sync; poweroff"},
      {kDeviceRestoreSystem, "sh /mnt/us/fv/bin/fv-revert.sh >/mnt/us/fv/revert.log 2>&1; sync; reboot"},
  };
  for (const Case& c : cases) {
    fake_shell_reset();
    for (const std::string& f : files) std::remove(data.host(f).c_str());
    int saved_when_run = 0;
    fake_shell_answer({"", -1, {}, [&](const std::string&) {
                         for (const std::string& f : files) saved_when_run += data.exists(f);
                       }});
    tap(kConfirmCancel[0], kConfirmCancel[1]);
    device_options_run(c.action);
    EXPECT_TRUE(fake_shell_commands().empty()) << c.command;
    tap(kConfirmYes[0], kConfirmYes[1]);
    device_options_run(c.action);  // the runner's -1 leaves the program running
    EXPECT_EQ(fake_shell_commands(), std::vector<std::string>{c.command});
    EXPECT_EQ(saved_when_run, 4) << c.command;
    if (c.action == kDeviceShutDown) expect_shut_down_screen();
  }
  EXPECT_EQ(platform_test_ran_dry(), 0);
}

TEST_F(DeviceOptions, DeviceInfoShowsTheScriptsLinesAndNeverOldOnes) {
  data.write("/tmp/fv-info.txt", "Old model\n");
  tap(500, 700);
  device_options_run(kDeviceInfo);
  EXPECT_EQ(fake_shell_commands(), std::vector<std::string>{kDeviceInfoCommand});
  EXPECT_EQ(fake_shell_commands()[0], "sh /mnt/us/fv/bin/fv-info.sh >/tmp/fv-info.txt 2>/dev/null");
  EXPECT_EQ(screen_text().find("Old model"), std::string::npos);

  fake_shell_answer({"fv-info.sh", 0, {{"/tmp/fv-info.txt", "Model: Test Reader\nFirmware: 5.16\n"}}});
  tap(500, 700);
  device_options_run(kDeviceInfo);
  std::string text = screen_text();
  EXPECT_NE(text.find("Model: Test Reader"), std::string::npos) << text;
  EXPECT_NE(text.find("Firmware: 5.16"), std::string::npos) << text;
}

TEST_F(DeviceOptions, SleepAfterNeverStoresZero) {
  row(5);
  device_options_run(kDeviceSleepAfter);
  EXPECT_EQ(ui_state().sleep, 0);
  EXPECT_NE(state_file("ui.txt").find("sleep=0\n"), std::string::npos);
  char label[80];
  EXPECT_STREQ(device_options_label(kDeviceSleepAfter, label, sizeof label), "Sleep after: Never");
  row(3);
  device_options_run(kDeviceSleepAfter);
  EXPECT_STREQ(device_options_label(kDeviceSleepAfter, label, sizeof label), "Sleep after: 30 min");
  back();
  device_options_run(kDeviceSleepAfter);
  EXPECT_EQ(ui_state().sleep, 30);
}

TEST_F(DeviceOptions, TimeZoneWritesUiAndTz) {
  row(2);
  device_options_run(kDeviceTimeZone);
  EXPECT_NE(state_file("ui.txt").find("tz=2\n"), std::string::npos);
  EXPECT_EQ(state_file("tz.txt"), "EET-2EEST,M3.5.0/3,M10.5.0/4");
  char label[80];
  EXPECT_STREQ(device_options_label(kDeviceTimeZone, label, sizeof label), "Time zone: Europe/Helsinki (EET/EEST)");
}

TEST_F(DeviceOptions, StoragePageLines) {
  char lines[3][kStorageLineSize];
  device_storage_lines(7800, 5300, 12, lines);
  EXPECT_STREQ(lines[0], "Total: 7.8 GB");
  EXPECT_STREQ(lines[1], "Free: 5.3 GB");
  EXPECT_STREQ(lines[2], "Items in library: 12");
  device_storage_lines(0, 0, 0, lines);
  EXPECT_STREQ(lines[0], "Total: 0.0 GB");
}

TEST_F(DeviceOptions, UsbModeShowsItsFourLines) {
  tap(500, 700);
  device_options_run(kDeviceUsbMode);
  std::string text = screen_text();
  for (const char* want : {"Connect a USB cable", "Put books in Documents.", "New books appear", "USB screen."})
    EXPECT_NE(text.find(want), std::string::npos) << want << " in:\n" << text;
}

}  // namespace
