// Touch input: turns the raw InputEvent stream into one result per wait (a
// tap with its start, end and duration, an edge press the moment a finger
// lands in the page-turn zone, an edge release for a long hold or swipe that
// began there, or one of the host's special codes). The classifier state
// (finger, press time, armed edge press, time-out, edge zone) persists between
// waits, so a press seen by one wait and its release seen by the next still
// make one gesture. Application thread only.
//
// A headless display has no input: waits return 0 at once. The test platform
// (platform_test_begin) counts as a display, so tests drive the classifier
// through scripted events on the fake clock.
#pragma once
#include <cstdint>

enum EventCode : int32_t {
  kEventQuit = 0,
  kEventTap = 1,
  kEventEdgePress = 2,
  kEventEdgeRelease = 3,  // edge press held more than 449 ms or moved >= 151 px
  kEventTimeout = -1,
  kEventHostRelease = -2,    // host event 4 (device only)
  kEventHandled = -3,        // made by the shared waits: state saved or screen refreshed
  kEventDocumentsAway = -4,  // made by the shared waits
  kEventDocumentsChanged = -5,
  kEventThemeChanged = -6,
  kEventBack = -7,
  kEventKey = -8,   // a key of the keyboard: WaitResult.x is its InputKey
  kEventChar = -9,  // a typed character: WaitResult.x packs its UTF-8 bytes (input_char_unpack)
  kEventOpen = -10, // the desktop asked to open a file (platform_take_open_request)
  kEventNotice = -11,  // the host has a message for the user (platform_take_notice)
};

constexpr int kEdgeHoldMs = 449;   // a longer hold is an edge release
constexpr int kEdgeSwipePx = 151;  // a move this far is an edge release

struct WaitResult {
  uint32_t x, y;          // where the touch started
  uint32_t end_x, end_y;  // where it ended
  uint32_t duration_ms;
  int32_t code;  // EventCode
};

// Sticky time-out of the following waits in ms; below 1 waits without limit.
// The time-out does not run while a finger is down.
void input_set_timeout(int32_t ms);
// A press is in the zone when x < width or x >= screen width - width, and
// band_top <= y < band_bottom. width below 1 switches the zone off.
void input_set_edge_zone(int32_t width, int32_t band_top, int32_t band_bottom);
// One classified input; x and y get the start point (each may be null).
EventCode input_wait_touch(uint32_t* x, uint32_t* y);
// input_wait_touch, with the end point and duration for taps and edge
// releases (and the press point, duration 0, for an edge press). Any output
// may be null.
EventCode input_wait_gesture(uint32_t* x, uint32_t* y, uint32_t* end_x, uint32_t* end_y,
                             uint32_t* duration_ms);
// A page key's direction: 1 for the next page, -1 for the previous one, 0
// when the result is no page key.
int input_page_step(const WaitResult& result);
// input_set_timeout(timeout_ms), then input_wait_gesture; the time-out stays set.
EventCode input_wait_gesture_timeout(uint32_t* x, uint32_t* y, uint32_t* end_x, uint32_t* end_y,
                                     uint32_t* duration_ms, int32_t timeout_ms);
// There is input to wait for: a window, or the test platform. Headless
// modes have none, and their waits return 0 (quit) at once.
bool input_available();
// An event is waiting; false when headless.
bool input_pending();
// Forget everything the classifier keeps between waits (finger, armed edge
// press, time-out, edge zone): a fresh start, as at program start.
void input_reset();
// Wait for the finger to lift; nothing when headless. The classifier then
// knows no finger is down, so the next press starts a fresh gesture.
void input_wait_release();
