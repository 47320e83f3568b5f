// The device-only settings screens (Wi-Fi, backup and restore, sending
// books, Bluetooth) through the recording shell hook: every command byte for
// byte, names holding ' reaching a real shell whole, the lists the scripts
// print, and the desktop's runner (-1, no output) ending in each screen's
// empty message, never in an old list or a success toast.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text.h"
#include "settings/backup.h"
#include "settings/bluetooth.h"
#include "settings/settings_session.h"
#include "settings/transfer.h"
#include "settings/wifi.h"
#include "support/run_command.h"

namespace {

using Commands = std::vector<std::string>;

// What a shell makes of the arguments part of a command: one line each.
std::string shell_arguments(const std::string& arguments) {
  return run_output("printf '%s\\n' " + arguments);
}

TEST(DeviceCommands, QuotedNamesReachTheShellWhole) {
  char join[kWifiJoinCommandSize];
  ASSERT_TRUE(wifi_cmd_join(join, "Cafe 'Le Bon'", "p'ss w0rd"));
  EXPECT_STREQ(join,
               "sh /mnt/us/fv/bin/fv-wifi.sh join 'Cafe '\\''Le Bon'\\''' 'p'\\''ss w0rd' "
               ">/mnt/us/fv/wifi-join.log 2>&1");
  std::string args(join);
  args = args.substr(std::strlen("sh /mnt/us/fv/bin/fv-wifi.sh join "));
  args = args.substr(0, args.find(" >/mnt/us"));
  EXPECT_EQ(shell_arguments(args), "Cafe 'Le Bon'\np'ss w0rd\n");

  char forget[kWifiForgetCommandSize];
  ASSERT_TRUE(wifi_cmd_forget(forget, "it's home"));
  EXPECT_STREQ(forget, "sh /mnt/us/fv/bin/fv-wifi.sh forget 'it'\\''s home' >>/mnt/us/fv/wifi-join.log 2>&1");

  char quoted[kBackupQuotedNameSize], restore[kBackupRestoreCommandSize];
  const char* name = "2024-05-01 Ann's reader";
  ASSERT_TRUE(text_shell_quote(quoted, sizeof quoted, name, std::strlen(name)));
  EXPECT_STREQ(backup_cmd_restore(restore, quoted, std::strlen(quoted)),
               "sh /mnt/us/fv/bin/fv-backup.sh restore '2024-05-01 Ann'\\''s reader' >/tmp/fv-bk.txt 2>&1");
  EXPECT_EQ(shell_arguments(quoted), std::string(name) + "\n");
  // A quoted name that leaves the command no room gives no command.
  std::string long_quoted = "'" + std::string(360, 'b') + "'";
  EXPECT_STREQ(backup_cmd_restore(restore, long_quoted.data(), long_quoted.size()), "");

  char link[kTransferLinkSize];
  EXPECT_STREQ(transfer_link(link, "http://192.168.1.5:8080", "0042"), "http://192.168.1.5:8080/?pin=0042");
}

TEST(DeviceCommands, BluetoothBuildersAndAddresses) {
  const char* address = "00:1A:7D:DA:71:13";
  char out[kBtCommandSize];
  EXPECT_STREQ(bt_cmd_forget(out, address), "sh /mnt/us/fv/bin/fv-bt.sh forget '00:1A:7D:DA:71:13'");
  EXPECT_STREQ(bt_cmd_disconnect(out, address), "sh /mnt/us/fv/bin/fv-bt.sh disconnect '00:1A:7D:DA:71:13'");
  EXPECT_STREQ(bt_cmd_device(out, "pair", address),
               "sh /mnt/us/fv/bin/fv-bt.sh pair '00:1A:7D:DA:71:13' >/mnt/us/fv/bt-conn.txt 2>&1");
  EXPECT_STREQ(bt_cmd_device(out, "connect", address),
               "sh /mnt/us/fv/bin/fv-bt.sh connect '00:1A:7D:DA:71:13' >/mnt/us/fv/bt-conn.txt 2>&1");
  EXPECT_STREQ(bt_allow_add(out, address),
               "mkdir -p /mnt/us/fv/state; grep -qx '00:1A:7D:DA:71:13' /mnt/us/fv/state/bt-allowed 2>/dev/null "
               "|| echo '00:1A:7D:DA:71:13' >>/mnt/us/fv/state/bt-allowed");
  struct Case {
    const char* address;
    bool usable;
  } cases[] = {
      {"00:1A:7D:DA:71:13", true},  {"aa:bb:cc:dd:ee:ff", true},  {"00:1A:7D:DA:71:1", false},
      {"00:1A:7D:DA:71:133", false}, {"00:1A:7D:DA:71:1G", false}, {"00 1A 7D DA 71 13", false},
      {"My Phones", false},          {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(bt_address_usable(c.address), c.usable) << c.address;
  char row[kBtRowSize];
  EXPECT_STREQ(bt_row_text(bt_parse_row("00:1A:7D:DA:71:13\tMy Phones"), row), "My Phones   (00:1A:7D:DA:71:13)");
  BtDeviceRow plain = bt_parse_row("Old speaker");
  EXPECT_STREQ(plain.address, "Old speaker");
  EXPECT_STREQ(bt_row_text(plain, row), "Old speaker   (Old speaker)");
}

using DeviceScreens = SettingsSession;

TEST_F(DeviceScreens, TheDesktopRunnerEndsInEachEmptyMessage) {
  // Old lists from an earlier run must not pass for the scripts' answers.
  for (const char* old : {"/tmp/fv-ssids.txt", "/tmp/fv-known.txt", "/tmp/fv-bk.txt", "/tmp/fv-xfer.txt",
                          "/tmp/fv-bt.txt"})
    data.write(old, "Stale\nlines\n");
  struct Case {
    void (*screen)();
    std::vector<int> rows;  // then a dismissing tap and Back
    const char* toast;
  } cases[] = {
      {settings_wifi_screen, {1}, "No networks found"},
      {settings_wifi_screen, {2}, "No saved networks"},
      {settings_backup_screen, {1}, "No backups yet"},
      {settings_backup_screen, {0}, "Backup failed."},
      {bt_menu, {0}, "No headphones/speakers found"},
      {bt_menu, {1}, "No headphones/speakers found"},
  };
  for (const Case& c : cases) {
    for (int r : c.rows) row(r);
    dismiss();
    back();
    c.screen();
    EXPECT_EQ(toast(), c.toast);
  }
  settings_transfer_screen();
  EXPECT_EQ(toast(), "Connect to Wi-Fi first");
  EXPECT_EQ(fake_shell_commands(),
            (Commands{"sh /mnt/us/fv/bin/fv-wifi.sh ssids >/tmp/fv-ssids.txt 2>/dev/null",
                      "sh /mnt/us/fv/bin/fv-wifi.sh known >/tmp/fv-known.txt 2>/dev/null",
                      "sh /mnt/us/fv/bin/fv-backup.sh list >/tmp/fv-bk.txt 2>/dev/null",
                      "sh /mnt/us/fv/bin/fv-backup.sh create >/tmp/fv-bk.txt 2>&1",
                      "sh /mnt/us/fv/bin/fv-bt.sh scan >/tmp/fv-bt.txt 2>/dev/null",
                      "sh /mnt/us/fv/bin/fv-bt.sh paired >/tmp/fv-bt.txt 2>/dev/null",
                      "sh /mnt/us/fv/bin/fv-xfer.sh start >/tmp/fv-xfer.txt 2>&1"}));
  EXPECT_EQ(platform_test_ran_dry(), 0);
}

TEST_F(DeviceScreens, WifiJoinKnownAndStatus) {
  fake_shell_answer({"ssids", 0, {{"/tmp/fv-ssids.txt", "Home\nCafe 'Le Bon'\n"}}});
  fake_shell_answer({"known", 0, {{"/tmp/fv-known.txt", "Home\n"}}});
  fake_shell_answer({"brief", 0, {{"/tmp/fv-wst.txt", "Connected to Home\nSignal 70%\n"}}});
  fake_shell_answer({"", 0, {}});
  row(1);  // Scan and join
  row(1);  // Cafe 'Le Bon'
  type("Se cret");
  key("Done");
  dismiss();  // "Join requested; see Status"
  row(2);     // Known networks
  row(0);
  confirm_yes();
  row(3);  // Status
  dismiss();
  row(0);  // toggle
  back();
  settings_wifi_screen();
  EXPECT_EQ(fake_shell_commands(),
            (Commands{"sh /mnt/us/fv/bin/fv-wifi.sh ssids >/tmp/fv-ssids.txt 2>/dev/null",
                      "sh /mnt/us/fv/bin/fv-wifi.sh join 'Cafe '\\''Le Bon'\\''' 'Se cret' >/mnt/us/fv/wifi-join.log 2>&1",
                      "sh /mnt/us/fv/bin/fv-wifi.sh known >/tmp/fv-known.txt 2>/dev/null",
                      "sh /mnt/us/fv/bin/fv-wifi.sh forget 'Home' >>/mnt/us/fv/wifi-join.log 2>&1",
                      "sh /mnt/us/fv/bin/fv-wifi.sh brief >/tmp/fv-wst.txt 2>/dev/null"}));
  EXPECT_EQ(platform_test_remaining(), 0);
  EXPECT_EQ(platform_test_ran_dry(), 0);
  char label[40];
  EXPECT_STREQ(wifi_toggle_label(label, sizeof label), "Wi-Fi: Off (tap to toggle)");
}

TEST_F(DeviceScreens, BackupSavedOnlyWhenTheScriptSucceeded) {
  fake_shell_answer({"create", 0, {}});
  row(0);
  dismiss();
  back();
  settings_backup_screen();
  EXPECT_EQ(toast(), "Backup saved in documents/Backups");
}

TEST_F(DeviceScreens, RestoreSavesRunsAndEnds) {
  open("the-law.epub");
  struct Case {
    std::string name;
    const char* command;  // null: none runs
  } cases[] = {
      {"2024-05-01 Ann's reader",
       "sh /mnt/us/fv/bin/fv-backup.sh restore '2024-05-01 Ann'\\''s reader' >/tmp/fv-bk.txt 2>&1"},
      {std::string(150, '\''), nullptr},
  };
  for (const Case& c : cases) {
    std::remove(data.host("/mnt/us/fv/state/library.tsv").c_str());
    std::string ran = data.host("/mnt/us/ran.txt");
    std::remove(ran.c_str());
    fake_shell_answer({"list", 0, {{"/tmp/fv-bk.txt", c.name + "\n"}}});
    fake_shell_answer({"restore", 0, {}, [ran](const std::string& command) {
                         FILE* f = std::fopen(ran.c_str(), "wb");
                         std::fputs(command.c_str(), f);
                         std::fclose(f);
                       }});
    row(1);
    row(0);
    confirm_yes();
    EXPECT_EXIT(
        {
          reader_session_running() = false;  // the program ends here on purpose
          settings_backup_screen();
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(data.exists("/mnt/us/fv/state/library.tsv")) << c.name;
    EXPECT_EQ(data.read("/mnt/us/ran.txt"), c.command ? c.command : "") << c.name;
    fake_shell_reset();
  }
}

TEST_F(DeviceScreens, SendBooksShowsTheLinkUntilTheArrow) {
  fake_shell_answer({"start", 0, {{"/tmp/fv-xfer.txt", "http://10.0.0.7:8080\n3141\n"}}});
  fake_shell_answer({"", 0, {}});
  tap(500, 500);   // on the QR code: nothing
  tap(100, 160);   // the back arrow
  settings_transfer_screen();
  EXPECT_EQ(fake_shell_commands(), (Commands{"sh /mnt/us/fv/bin/fv-xfer.sh start >/tmp/fv-xfer.txt 2>&1",
                                             "sh /mnt/us/fv/bin/fv-xfer.sh stop >/dev/null 2>&1"}));
  // The QR area is picture pixels.
  const Framebuffer& fb = fb_state();
  EXPECT_EQ(fb.class_map[300 * fb.width + fb.width / 2], kPixelPicture);
  EXPECT_EQ(platform_test_ran_dry(), 0);
}

TEST_F(DeviceScreens, BluetoothPairConnectDisconnectForget) {
  const std::string list = "00:1A:7D:DA:71:13\tMy Phones\nOld speaker\n";
  fake_shell_answer({"scan >", 0, {{"/tmp/fv-bt.txt", list}}});
  fake_shell_answer({"paired >", 0, {{"/tmp/fv-bt.txt", list}}});
  fake_shell_answer({"", 0, {}});
  row(0);        // scan
  row(0);        // My Phones
  row(0);        // Pair and connect
  confirm_yes();
  dismiss();     // "Done. Open an audiobook to play."
  row(1);        // paired
  row(1);        // Old speaker: not an address, nothing
  row(1);        // paired
  row(0);
  row(1);        // Disconnect
  row(1);
  row(0);
  row(2);        // Forget
  confirm_yes();
  row(2);        // reconnect
  dismiss();
  row(3);        // off
  dismiss();
  back();
  bt_menu();
  const std::string a = "'00:1A:7D:DA:71:13'";
  EXPECT_EQ(fake_shell_commands(),
            (Commands{"sh /mnt/us/fv/bin/fv-bt.sh scan >/tmp/fv-bt.txt 2>/dev/null",
                      "mkdir -p /mnt/us/fv/state; grep -qx " + a + " /mnt/us/fv/state/bt-allowed 2>/dev/null || echo " +
                          a + " >>/mnt/us/fv/state/bt-allowed",
                      "sh /mnt/us/fv/bin/fv-bt.sh pair " + a + " >/mnt/us/fv/bt-conn.txt 2>&1",
                      "sh /mnt/us/fv/bin/fv-bt.sh paired >/tmp/fv-bt.txt 2>/dev/null",
                      "sh /mnt/us/fv/bin/fv-bt.sh paired >/tmp/fv-bt.txt 2>/dev/null",
                      "sh /mnt/us/fv/bin/fv-bt.sh disconnect " + a,
                      "sh /mnt/us/fv/bin/fv-bt.sh paired >/tmp/fv-bt.txt 2>/dev/null",
                      "sh /mnt/us/fv/bin/fv-bt.sh forget " + a,
                      "sh /mnt/us/fv/bin/fv-bt.sh reconnect >/mnt/us/fv/bt-conn.txt 2>&1",
                      "sh /mnt/us/fv/bin/fv-bt.sh off >/dev/null 2>&1"}));
  EXPECT_STREQ(settings().bt, "00:1A:7D:DA:71:13");
  EXPECT_NE(state_file("settings.txt").find("bt=00:1A:7D:DA:71:13\n"), std::string::npos);
  EXPECT_EQ(toast(), "Bluetooth off");
  EXPECT_EQ(platform_test_remaining(), 0);
  EXPECT_EQ(platform_test_ran_dry(), 0);
}

TEST_F(DeviceScreens, AFailedConnectKeepsTheAddress) {
  fake_shell_answer({"scan >", 0, {{"/tmp/fv-bt.txt", "00:1A:7D:DA:71:13\tMy Phones\n"}}});
  fake_shell_answer({"pair '", 1, {}});
  fake_shell_answer({"", 0, {}});
  row(0);
  row(0);
  row(0);
  confirm_yes();
  dismiss();
  back();
  bt_menu();
  EXPECT_EQ(toast(), "Could not connect.");
  EXPECT_STREQ(settings().bt, "");
}

}  // namespace
