// The shell hook seen through run_command: the test program's recording hook
// stands in for the desktop's (which runs nothing), so device commands can be
// checked byte for byte and scripts' answers played.
#include <gtest/gtest.h>

#include "platform/device.h"
#include "support/fake_shell.h"
#include "support/temp_data_folder.h"

TEST(RunShell, CommandsAreRecordedAndAnswered) {
  TempDataFolder data;
  fake_shell_reset();
  EXPECT_EQ(run_command("sh /mnt/us/fv/bin/fv-info.sh >/tmp/fv-info.txt 2>/dev/null"), -1);
  EXPECT_FALSE(data.exists("/tmp/fv-info.txt"));

  fake_shell_answer({"fv-wifi.sh ssids", 0, {{"/tmp/fv-ssids.txt", "Home\nCafe\n"}}});
  fake_shell_answer({"", 3, {}});
  EXPECT_EQ(run_command("sh /mnt/us/fv/bin/fv-wifi.sh ssids >/tmp/fv-ssids.txt 2>/dev/null"), 0);
  EXPECT_EQ(data.read("/tmp/fv-ssids.txt"), "Home\nCafe\n");
  EXPECT_EQ(run_command_timeout("sync; reboot", 5), 3);
  EXPECT_EQ(fake_shell_commands(),
            (std::vector<std::string>{"sh /mnt/us/fv/bin/fv-info.sh >/tmp/fv-info.txt 2>/dev/null",
                                      "sh /mnt/us/fv/bin/fv-wifi.sh ssids >/tmp/fv-ssids.txt 2>/dev/null",
                                      "sync; reboot"}));
  fake_shell_reset();
  EXPECT_TRUE(fake_shell_commands().empty());
}
