#include "support/run_command.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

std::string run_output(const std::string& command, int* status) {
  std::string out;
  if (status) *status = -1;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  int rc = pclose(pipe);
  if (status) *status = rc;
  return out;
}

int run_command(const std::string& command, std::string* output) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output->append(buffer, n);
  int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int run_bounded(const std::string& command, int seconds, std::string* output) {
  using Clock = std::chrono::steady_clock;
  std::string pattern = (std::filesystem::temp_directory_path() / "folivex-run-XXXXXX").string();
  int fd = mkstemp(pattern.data());
  if (fd < 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    dup2(fd, 1);
    dup2(fd, 2);
    execl("/bin/sh", "sh", "-c", command.c_str(), (char*)nullptr);
    _exit(127);
  }
  close(fd);
  int result = -1;
  Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      result = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      break;
    }
    if (Clock::now() > end) {
      kill(-pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      output->append("[killed after " + std::to_string(seconds) + " s]\n");
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(-pid, SIGKILL);  // anything the command left behind
  std::ifstream in(pattern, std::ios::binary);
  output->append(std::istreambuf_iterator<char>(in), {});
  unlink(pattern.c_str());
  return result;
}

std::string self_path() {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  self[n] = 0;
  return self;
}

int run_self_on_small_disk(const std::string& size, const std::string& filter, std::string* output) {
  return run_command("unshare -rm sh -c 'mount -t tmpfs -o size=" + size + " none /srv && \"$0\" " +
                         "--gtest_also_run_disabled_tests --gtest_filter=" + filter + "' '" + self_path() + "'",
                     output);
}
