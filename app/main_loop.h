// The main loop over the four top-level screens: each pass handles a missing
// documents folder, the battery warning and the orientation, draws the
// current screen, presents it, lets the reader save what changed, waits for
// one gesture (filling in deferred cover tiles meanwhile on the home screen)
// and dispatches it. Modal screens run their own loops and return here. The
// steps are separate functions so tests can drive them one at a time.
// Application thread only.
#pragma once
#include <cstdint>

#include "display/input.h"

// Battery levels of the low-battery warning, in percent: it is given once
// below the first and armed again above the second.
constexpr uint32_t kBatteryWarnBelow = 10;
constexpr int32_t kBatteryRearmAbove = 15;
constexpr int32_t kCoverPollMs = 1;
constexpr uint32_t kRotationPortrait = 0;
constexpr uint32_t kRotationLandscape = 1;

// Loop forever; the program ends through app_exit.
[[noreturn]] void app_loop_run();
// One pass: head, draw, present, after-present, wait, dispatch.
void app_loop_pass();

// Documents folder, battery warning, orientation.
void app_loop_head();
// The low-battery warning: armed once below 10 % while not charging (the
// toast is drawn over the next screen), re-armed above 15 %.
void app_loop_battery();
// Landscape only in the reader with the landscape choice on.
void app_loop_orientation();
// Draw the current screen; false when a modal screen ran instead (the pass
// ends there).
bool app_loop_draw();
// Present with the appearance: full after a screen change.
void app_loop_present();
// The reader saves its position, progress and a fresh pagination.
void app_loop_after_present();
// Wait for one gesture (home: fill in queued cover tiles first, and once,
// with nothing pending, app_loop_prepare_reading).
void app_loop_wait(WaitResult* out);
// Once per run, while no book is loaded: the book core makes resident the
// room a novel's words take, so the first book opened after start does not
// pay for it on the way (book_prepare). Whether it ran now.
bool app_loop_prepare_reading();
void app_loop_dispatch(const WaitResult& result);
