// The real program (build/folivex) run in a window on a virtual X server,
// driven and looked at from a test: taps in framebuffer pixels become clicks
// at the matching client point, and colours are read from a fresh capture.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

// How long anything the window shows may take on a loaded machine (the
// window tests run beside hundreds of others). A passing run never waits it
// out.
constexpr int kWindowSettleMs = 15000;

struct ProgramWindow {
  pid_t pid = -1;
  unsigned long window = 0;
  ProgramWindow() = default;
  ProgramWindow(const ProgramWindow&) = delete;
  ProgramWindow& operator=(const ProgramWindow&) = delete;
  ~ProgramWindow();  // kills the program when it still runs

  // folivex with args, its data folder at data_root and the extra
  // environment ("NAME=value"); the rest of the environment is inherited.
  // The timing log is on, so the first screen can be waited for.
  bool start(const std::string& data_root, const std::vector<std::string>& args,
             const std::vector<std::string>& env_extra = {});
  bool find_window(int timeout_ms);
  std::string id() const { return std::to_string(window); }
  // A click at the client point showing framebuffer pixel (x, y) of a
  // frame_w-wide frame (the client keeps the frame's aspect ratio).
  bool tap(int x, int y, int frame_w = 1072);
  // The colour "r,g,b" of a fresh capture at the client point showing
  // framebuffer pixel (x, y); scratch is a PNG path the test may overwrite.
  std::string colour_at(int x, int y, const std::string& scratch, int frame_w = 1072);
  // Polls colour_at until it reads want or timeout_ms passed; the last read.
  std::string wait_colour(int x, int y, const std::string& want, int timeout_ms, const std::string& scratch);
  // Captures the client area into png (host path).
  bool capture(const std::string& png);
  // -1 while it still runs after timeout_ms; else its exit code.
  int wait_exit(int timeout_ms);

  // Waits until the program has shown its first screen after the splash and
  // the window holds it; false after kWindowSettleMs.
  bool wait_first_screen();
  // Waits until two captures a moment apart are the same picture; false when
  // the window still changes after kWindowSettleMs.
  bool settle();
  // A tap or a key (xdotool's name), then waits until the window shows
  // another picture than before it and holds that one: the next input then
  // meets the screen the tap or key led to, however slow the machine. Only
  // for input that changes the picture; false after kWindowSettleMs.
  bool tap_and_settle(int x, int y, int frame_w = 1072);
  bool key_and_settle(const std::string& key);

 private:
  std::string data_root_;
  TempDir scratch_{"window"};
  int shots_ = 0;
  // A fresh capture as grey pixels; empty when it failed.
  std::string grey_capture();
  template <typename Input>
  bool input_and_settle(Input input);
};
