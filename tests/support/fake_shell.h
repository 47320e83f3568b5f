// The test program's shell hook: platform_run_shell records every command
// run_command hands over and answers from a small table of scripted answers,
// so tests check device commands byte for byte and play what a device script
// would have printed, without a shell. With no answer matching, a command
// fails with -1 and writes nothing, as on the desktop.
#pragma once
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct FakeShellAnswer {
  std::string match;  // the first answer whose match occurs in the command is used ("" matches all)
  int status = 0;
  // Device paths ("/tmp/fv-ssids.txt") and the bytes written to them before
  // the status is returned.
  std::vector<std::pair<std::string, std::string>> files;
  // Called with the command as it runs (after the files are written), for
  // tests that look at what the program had done by then.
  std::function<void(const std::string& command)> on_run;
};

// Forget the recorded commands and the answers.
void fake_shell_reset();
void fake_shell_answer(const FakeShellAnswer& answer);
// Every command since the last reset, in order.
std::vector<std::string> fake_shell_commands();
