// The touch classifier over the host's event queue. See input.h.
#include "display/input.h"

#include <cstdlib>

#include "display/framebuffer.h"
#include "platform/device.h"
#include "platform/platform.h"

namespace {

struct Classifier {
  int32_t timeout_ms = 0;  // below 1: none
  int32_t zone_width = 0;  // below 1: no edge zone
  int32_t zone_top = 0;
  int32_t zone_bottom = 0;
  bool finger_down = false;
  uint32_t start_x = 0, start_y = 0;
  uint32_t last_x = 0;
  double press_ms = 0;
  bool edge_armed = false;
  uint32_t end_x = 0, end_y = 0;
  uint32_t duration_ms = 0;
};

Classifier g_input;

int64_t zone_screen_width() {
  int w = fb_state().width;
  return w > 0 ? w : kDefaultScreenWidth;
}

bool in_edge_zone(uint32_t x, uint32_t y) {
  const Classifier& c = g_input;
  if (c.zone_width < 1) return false;
  int64_t px = x, py = y;
  bool side = px < c.zone_width || px >= zone_screen_width() - c.zone_width;
  return side && c.zone_top <= py && py < c.zone_bottom;
}

void clear_gesture() {
  g_input.duration_ms = 0;
  g_input.finger_down = false;
  g_input.edge_armed = false;
}

void report_start(uint32_t* x, uint32_t* y) {
  if (x) *x = g_input.start_x;
  if (y) *y = g_input.start_y;
}

}  // namespace

// Tests run without a window but drive input through the test platform.
bool input_available() { return !fb_state().headless || platform_test_active(); }

void input_reset() { g_input = Classifier{}; }

void input_set_timeout(int32_t ms) { g_input.timeout_ms = ms; }

void input_set_edge_zone(int32_t width, int32_t band_top, int32_t band_bottom) {
  g_input.zone_width = width;
  g_input.zone_top = band_top;
  g_input.zone_bottom = band_bottom;
}

EventCode input_wait_touch(uint32_t* x, uint32_t* y) {
  Classifier& c = g_input;
  if (!input_available()) {
    c.duration_ms = 0;
    return kEventQuit;
  }
  const double t0 = clock_ms();
  for (;;) {
    uint32_t ex = 0, ey = 0, type;
    if (c.timeout_ms >= 1 && !c.finger_down) {
      double remaining = t0 + c.timeout_ms - clock_ms();
      if (remaining <= 0) return kEventTimeout;
      type = platform_wait_event(static_cast<int32_t>(remaining) + 1, &ex, &ey);
    } else {
      type = platform_wait_event(-1, &ex, &ey);
    }
    switch (type) {
      case kInputTouchDown:
        c.finger_down = true;
        c.start_x = c.last_x = ex;
        c.start_y = ey;
        c.press_ms = clock_ms();
        if (!c.edge_armed && in_edge_zone(ex, ey)) {
          c.edge_armed = true;
          c.end_x = ex;
          c.end_y = ey;
          c.duration_ms = 0;
          report_start(x, y);
          return kEventEdgePress;
        }
        break;
      case kInputTouchMove:
        if (c.finger_down) c.last_x = ex;
        break;
      case kInputTouchUp: {
        if (!c.finger_down) break;
        c.finger_down = false;
        c.last_x = ex;
        c.end_x = ex;
        c.end_y = ey;
        double held = clock_ms() - c.press_ms;
        c.duration_ms = held > 0 ? static_cast<uint32_t>(held) : 0;
        report_start(x, y);
        if (!c.edge_armed) return kEventTap;
        c.edge_armed = false;
        int64_t moved = std::llabs(static_cast<int64_t>(c.last_x) - static_cast<int64_t>(c.start_x));
        if (c.duration_ms > kEdgeHoldMs || moved >= kEdgeSwipePx) return kEventEdgeRelease;
        // A short edge press already acted when it landed: its release is swallowed.
        break;
      }
      case kInputRelease:
        clear_gesture();
        return kEventHostRelease;
      case kInputQuit:
        return kEventQuit;
      case kInputDocumentsChanged:
        clear_gesture();
        return kEventDocumentsChanged;
      case kInputThemeChanged:
        clear_gesture();
        return kEventThemeChanged;
      case kInputBack:
        clear_gesture();
        return kEventBack;
      case kInputOpen:
        return kEventOpen;
      case kInputNotice:
        return kEventNotice;
      // Keys leave a finger that is down alone: the gesture goes on.
      case kInputKey:
      case kInputChar:
        if (x) *x = ex;
        if (y) *y = 0;
        return type == kInputKey ? kEventKey : kEventChar;
      default:
        break;  // a host time-out or an unknown event: step a decides
    }
  }
}

EventCode input_wait_gesture(uint32_t* x, uint32_t* y, uint32_t* end_x, uint32_t* end_y,
                             uint32_t* duration_ms) {
  EventCode code = input_wait_touch(x, y);
  if (code == kEventTap || code == kEventEdgePress || code == kEventEdgeRelease) {
    if (end_x) *end_x = g_input.end_x;
    if (end_y) *end_y = g_input.end_y;
    if (duration_ms) *duration_ms = g_input.duration_ms;
  }
  return code;
}

int input_page_step(const WaitResult& r) {
  if (r.code != kEventKey) return 0;
  if (r.x == kKeyNextPage) return 1;
  if (r.x == kKeyPreviousPage) return -1;
  return 0;
}

EventCode input_wait_gesture_timeout(uint32_t* x, uint32_t* y, uint32_t* end_x, uint32_t* end_y,
                                     uint32_t* duration_ms, int32_t timeout_ms) {
  input_set_timeout(timeout_ms);
  return input_wait_gesture(x, y, end_x, end_y, duration_ms);
}

bool input_pending() { return input_available() && platform_event_pending(); }

void input_wait_release() {
  if (!input_available()) return;
  platform_wait_release();
  g_input.finger_down = false;
  g_input.edge_armed = false;
}
