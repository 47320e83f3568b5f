#include "ui/message_wait.h"

#include "app/event_code.h"
#include "ui/toast.h"

EventCode ui_message_wait(const char* text, size_t length, int32_t timeout_ms) {
  ui_message_box(text, length);
  WaitResult r = {};
  uint32_t x, y, ex, ey, d;
  r.code = input_wait_gesture_timeout(&x, &y, &ex, &ey, &d, timeout_ms);
  input_set_timeout(0);
  if (r.code == kEventTimeout) return kEventTimeout;
  return event_code_apply(&r);
}
