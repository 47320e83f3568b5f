#include "support/fake_shell.h"

#include <cstdio>
#include <mutex>

#include "platform/device.h"
#include "platform/paths.h"

namespace {

struct FakeShell {
  std::mutex lock;  // the download worker may run commands too
  std::vector<std::string> commands;
  std::vector<FakeShellAnswer> answers;
};

FakeShell& shell() {
  static FakeShell s;
  return s;
}

void write_device_file(const std::string& path, const std::string& bytes) {
  FILE* f = fs_fopen(path.c_str(), "wb");
  if (!f) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

}  // namespace

void fake_shell_reset() {
  std::lock_guard<std::mutex> hold(shell().lock);
  shell().commands.clear();
  shell().answers.clear();
}

void fake_shell_answer(const FakeShellAnswer& answer) {
  std::lock_guard<std::mutex> hold(shell().lock);
  shell().answers.push_back(answer);
}

std::vector<std::string> fake_shell_commands() {
  std::lock_guard<std::mutex> hold(shell().lock);
  return shell().commands;
}

int platform_run_shell(const char* command, int) {
  std::string text(command ? command : "");
  FakeShellAnswer answer{"", -1, {}, {}};
  {
    std::lock_guard<std::mutex> hold(shell().lock);
    shell().commands.push_back(text);
    for (const FakeShellAnswer& a : shell().answers) {
      if (text.find(a.match) != std::string::npos) {
        answer = a;
        break;
      }
    }
  }
  for (const auto& [path, bytes] : answer.files) write_device_file(path, bytes);
  if (answer.on_run) answer.on_run(text);
  return answer.status;
}
