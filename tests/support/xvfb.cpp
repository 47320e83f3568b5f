#include "support/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "support/run_command.h"

double now_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

VirtualDisplay::~VirtualDisplay() {
  if (pid > 0) {
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

// Xvfb picks a free display and writes its number to a pipe once it accepts
// clients (xvfb-run's readiness signal can arrive before its wait starts, and
// then it waits for ever; and its choice of number can collide with a
// server started at the same moment).
bool VirtualDisplay::start(const char* screen) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    close(fds[0]);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
           (char*)nullptr);
    _exit(127);
  }
  close(fds[1]);
  std::string text;
  struct pollfd pfd = {fds[0], POLLIN, 0};
  double end = now_ms() + 20000;
  while (text.find('\n') == std::string::npos && now_ms() < end) {
    if (poll(&pfd, 1, 100) > 0) {
      char buffer[32];
      ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, (size_t)n);
    }
  }
  close(fds[0]);
  if (text.find('\n') == std::string::npos) return false;
  number = std::atoi(text.c_str());
  return true;
}

int run_x(const std::string& command, std::string* output) {
  // A busy X server now and then refuses a new client (the connect fails
  // with EAGAIN or is reset); the tool then says it cannot open the display.
  int status = -1;
  for (int attempt = 0; attempt < 5; attempt++) {
    std::string out;
    status = run_command("timeout -k 2 20 " + command, &out);
    bool refused = status != 0 && (out.find("t open display") != std::string::npos ||
                                   out.find("unable to open X server") != std::string::npos);
    if (!refused || attempt == 4) {
      output->append(out);
      break;
    }
    pause_ms(100);
  }
  return status;
}

bool find_shown_window(pid_t* pid, int timeout_ms, unsigned long* window) {
  double end = now_ms() + timeout_ms;
  while (now_ms() < end) {
    std::string out;
    if (run_x("xdotool search --onlyvisible --pid " + std::to_string(*pid) + " --name '^Velloran Vuv$'", &out) == 0) {
      *window = std::strtoul(out.c_str(), nullptr, 10);
      if (*window) return true;
    }
    int status;
    if (waitpid(*pid, &status, WNOHANG) == *pid) {
      *pid = -1;
      return false;
    }
    pause_ms(50);
  }
  return false;
}

int wait_child_exit(pid_t* pid, int timeout_ms) {
  double end = now_ms() + timeout_ms;
  for (;;) {
    int status = 0;
    if (waitpid(*pid, &status, WNOHANG) == *pid) {
      *pid = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (now_ms() > end) return -1;
    pause_ms(20);
  }
}
