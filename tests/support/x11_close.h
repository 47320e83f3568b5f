// Asks an X window to close, as a window manager's close button does
// (WM_DELETE_WINDOW). Kept apart from the tests: Xlib's macros clash with
// GoogleTest's names.
#pragma once

bool x11_send_close_request(unsigned long window);
