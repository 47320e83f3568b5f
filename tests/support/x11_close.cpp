#include "support/x11_close.h"

#include <X11/Xlib.h>

#include <cstring>

namespace {

// A window that went away is the test's failure to report, not a reason for
// Xlib to end the process.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

}  // namespace

bool x11_send_close_request(unsigned long window) {
  XSetErrorHandler(ignore_x_error);
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  XEvent event;
  std::memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
  event.xclient.data.l[1] = CurrentTime;
  Status ok = XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
  XCloseDisplay(display);
  return ok != 0;
}
