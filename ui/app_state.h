// The main loop's process-wide state: the current top-level screen and the
// flags the loop and the shared waits exchange. Application thread only.
#pragma once
#include <cstdint>

enum AppScreen : uint8_t {
  kScreenHome = 0,
  kScreenReader = 1,
  kScreenPaper = 2,
  kScreenStore = 3,
};

// The waveforms of partial presents (AppState.refresh_mode), numbered as
// the display numbers them; a full present always uses the full waveform.
enum RefreshMode : int {
  kRefreshInPlace = 0,   // a screen redrawn over itself (the player's moving time)
  kRefreshFastest = 1,   // typing, and page turns chosen "Fastest"
  kRefreshSharpest = 3,  // page turns chosen "Sharpest"
  kRefreshScreen = 4,    // the home screen and every modal screen
  kRefreshBalanced = 7,  // page turns chosen "Balanced" (the default)
};

struct AppState {
  AppScreen screen;
  bool screen_presented;     // cleared to ask for a full refresh on the next present
  int refresh_mode;          // waveform for partial presents (RefreshMode)
  bool main_wait;            // set only while the main loop waits for input
  bool battery_warned;
  uint32_t page_generation;  // bumped on every input that may change the reader's page
};

AppState& app_state();

// End the program: stop what runs in the background (the exit hook) and
// exit with code.
[[noreturn]] void app_exit(int code);
// hook (null: none, nothing runs) stops what runs in the background before
// the end, within a time of its own; false when something still runs, and
// the process then leaves without running destructors. Only the application
// knows everything that runs: it registers one at start.
void app_set_exit_hook(bool (*hook)());
