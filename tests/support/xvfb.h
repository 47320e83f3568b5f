// A virtual X server of the test's own, and the X tools (xdotool,
// ImageMagick's import) that find and drive a program's window on it.
#pragma once
#include <sys/types.h>

#include <string>

struct VirtualDisplay {
  pid_t pid = -1;
  int number = -1;  // the display is ":<number>"
  VirtualDisplay() = default;
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  ~VirtualDisplay();
  // Starts Xvfb on a free display with one screen of the given geometry
  // ("WIDTHxHEIGHTxDEPTH"); true once it accepts clients (within 20 s).
  bool start(const char* screen = "1280x1024x24");
};

// Runs an X tool as run_command does, never left waiting for ever on a
// window that went away, and tried again when the server refused the
// connection for a moment. The tool's exit code.
int run_x(const std::string& command, std::string* output);

// Looks for the shown window titled "Velloran Vuv" of process pid until
// timeout_ms; false at the timeout or as soon as the process has ended (then
// *pid is reaped and set to -1).
bool find_shown_window(pid_t* pid, int timeout_ms, unsigned long* window);

// Waits for child *pid to end: its exit code (128 + signal when killed), *pid
// set to -1; or -1 while it still runs after timeout_ms.
int wait_child_exit(pid_t* pid, int timeout_ms);

double now_ms();
void pause_ms(int ms);
