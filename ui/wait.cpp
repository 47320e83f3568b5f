// Event-code handling and the shared waits. See wait.h.
#include "ui/wait.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "platform/device.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "ui/app_state.h"
#include "ui/toast.h"

bool download_screen_showing = false;

namespace {

constexpr int32_t kEventsStepMs = 5000;
constexpr int32_t kNoticeMs = 4000;  // a notice from the host is up this long, or until a tap
constexpr int32_t kDownloadFailedMs = 2400;
constexpr const char kDownloadFailedText[] = "The download did not complete. Nothing was added.";
constexpr const char* kDocumentsFolder = "/mnt/us/documents";

struct CachedWifi {
  int state = -1;  // -1: not read yet
  double read_at = 0;
};

WaitHooks g_hooks;
CachedWifi g_wifi;
bool g_documents_warned = false;  // one log line per failure streak
bool g_back_tap = false;          // the last wait's tap is a back request
int g_open_steps = 0;             // Back answers given to the open request waiting now

// Whether the wait answers Back at once, as a book the desktop asked to open
// waits for the main loop (WaitHooks.open_waiting). The main loop's own wait
// never does: its next pass opens the book.
bool open_step_due() {
  if (!g_hooks.open_waiting || !g_hooks.open_waiting()) {
    g_open_steps = 0;
    return false;
  }
  if (app_state().main_wait || platform_text_entry() || g_open_steps >= kWaitOpenStepsMax) return false;
  g_open_steps++;
  return true;
}

EventCode wait_once(WaitResult* out, int32_t timeout_ms) {
  *out = {};
  g_back_tap = false;
  if (open_step_due()) {
    out->code = kEventBack;
    return kEventBack;
  }
  EventCode code = input_wait_gesture_timeout(&out->x, &out->y, &out->end_x, &out->end_y,
                                              &out->duration_ms, timeout_ms);
  out->code = code;
  return code;
}

void save_all() {
  if (g_hooks.save_all) g_hooks.save_all();
}

[[noreturn]] void save_and_exit() {
  save_all();
  app_exit(0);
}

// The back request as a tap on the header's back arrow, unless the main loop
// itself waits and handles it.
void back_as_tap(WaitResult* out) {
  if (app_state().main_wait) return;
  *out = {kBackTapX, kBackTapY, kBackTapX, kBackTapY, kBackTapMs, kEventTap};
  g_back_tap = true;
}

void save_and_refresh() {
  save_all();
  app_state().screen_presented = false;
}

// What every wait makes of Quit (save, then end) and Back (a tap on the
// header's back arrow); false for any other event.
bool quit_or_back(WaitResult* out) {
  if (out->code == kEventQuit) save_and_exit();
  if (out->code != kEventBack) return false;
  back_as_tap(out);
  return true;
}

EventCode handled(WaitResult* out) {
  out->code = kEventHandled;
  return kEventHandled;
}

void documents_changed() {
  if (g_hooks.documents_changed) g_hooks.documents_changed();
}

bool documents_exist() {
  struct stat st;
  return fs_stat(kDocumentsFolder, &st) == 0 && S_ISDIR(st.st_mode);
}

// A message from the host, up until a tap or its time runs out.
void show_notice() {
  char text[kNoticeMax + 1];
  if (platform_take_notice(text, sizeof text)) ui_message_wait(text, std::strlen(text), kNoticeMs);
}

bool take_unpack_message(char* text, size_t capacity) {
  return g_hooks.take_unpack_message && g_hooks.take_unpack_message(text, capacity);
}

// What the host asks of every wait alike (files picked in the open dialog, a
// notice, the documents folder gone); false for any other event.
bool host_request_run(EventCode code) {
  switch (code) {
    case kEventOpen:
      if (g_hooks.open_requests) g_hooks.open_requests();
      return true;
    case kEventNotice:
      show_notice();
      return true;
    case kEventDocumentsAway:
      documents_wait();
      return true;
    default:
      return false;
  }
}

// The result of a wait whose host request was run: handled, or, when it
// left a book to open, the first step back towards the main loop.
EventCode host_request_result(WaitResult* out) {
  if (out->code == kEventOpen && open_step_due()) {
    out->code = kEventBack;
    back_as_tap(out);
    return kEventTap;
  }
  return handled(out);
}

// A download that ended while no progress screen showed: a finished one is
// listed, a failed one is told once over whatever screen is up (one the
// user stopped needs no word). True when a message was shown, and the
// screen under it must be drawn again.
bool download_ended_in_background() {
  if (download_screen_showing || !g_hooks.download_failed_in_background) return false;
  if (!g_hooks.download_failed_in_background()) return false;
  // An unpacking that did not go well says why itself, in its own words.
  char text[kWaitUnpackMessageMax];
  if (take_unpack_message(text, sizeof text)) {
    ui_message_wait(text, std::strlen(text), kNoticeMs);
  } else {
    ui_message_wait(kDownloadFailedText, sizeof kDownloadFailedText - 1, kDownloadFailedMs);
  }
  app_state().screen_presented = false;
  return true;
}

void wifi_read() {
  g_wifi.state = wifi_state();
  g_wifi.read_at = clock_ms();
}

}  // namespace

void wait_set_hooks(const WaitHooks& hooks) { g_hooks = hooks; }

int wifi_cached_state() {
  if (g_wifi.state < 0) wifi_read();
  return g_wifi.state;
}

void wifi_cached_forget() { g_wifi.state = -1; }

bool event_code_tap_was_back() { return g_back_tap; }

namespace {

// The next unpacking message, taken already while the one before it showed.
struct HeldMessage {
  char text[kWaitUnpackMessageMax];
  bool held = false;
};
HeldMessage g_unpack_next;

// What an unpacking that did not go well left to say, once, when no
// unpacking runs. Archives that failed together each say why in turn: when
// another message waits, true, and the screen is drawn again under it
// before it shows.
bool show_unpack_message() {
  if (g_hooks.unpacking && g_hooks.unpacking()) return false;
  char text[kWaitUnpackMessageMax];
  if (g_unpack_next.held) {
    std::memcpy(text, g_unpack_next.text, sizeof text);
    g_unpack_next.held = false;
  } else if (!take_unpack_message(text, sizeof text)) {
    return false;
  }
  ui_message_wait(text, std::strlen(text), kNoticeMs);
  g_unpack_next.held = take_unpack_message(g_unpack_next.text, sizeof g_unpack_next.text);
  if (!g_unpack_next.held) return false;
  app_state().screen_presented = false;
  return true;
}

// What every main-loop wait does first: a download that ended in the
// background (true when it was told over the screen, which must be drawn
// again), what an unpacking left to say (true when the next one waits), and
// the cached Wi-Fi state.
bool before_main_wait() {
  if (download_ended_in_background()) return true;
  if (!download_screen_showing && show_unpack_message()) return true;
  if (g_wifi.state < 0 || clock_ms() - g_wifi.read_at > kWifiRefreshMs) wifi_read();
  return false;
}

}  // namespace

EventCode event_code_handle(WaitResult* out) {
  if (before_main_wait()) {
    *out = {};
    return handled(out);
  }
  wait_once(out, 0);
  return event_code_apply(out);
}

EventCode event_code_handle_within(WaitResult* out, int32_t timeout_ms) {
  if (before_main_wait()) {
    *out = {};
    return handled(out);
  }
  wait_once(out, timeout_ms);
  input_set_timeout(0);
  if (out->code == kEventTimeout) return kEventTimeout;
  return event_code_apply(out);
}

EventCode event_code_apply(WaitResult* out) {
  if (quit_or_back(out)) return static_cast<EventCode>(out->code);
  EventCode code = static_cast<EventCode>(out->code);
  switch (code) {
    case kEventThemeChanged:
      app_state().screen_presented = false;
      return handled(out);
    case kEventDocumentsChanged:
      documents_changed();
      return handled(out);
    case kEventTap:
    case kEventEdgePress:
    case kEventEdgeRelease:
    case kEventKey:
    case kEventChar:
      return code;
    default:  // time-out, host release and anything unknown: save state
      if (host_request_run(code)) return host_request_result(out);
      save_and_refresh();
      return handled(out);
  }
}

EventCode input_wait_events(WaitResult* out, int32_t timeout_ms) {
  if (download_ended_in_background()) {
    *out = {};
    return handled(out);
  }
  EventCode code;
  if (timeout_ms == 0) {
    do {
      code = wait_once(out, kEventsStepMs);
    } while (code == kEventTimeout);
  } else {
    code = wait_once(out, timeout_ms);
  }
  if (quit_or_back(out)) return static_cast<EventCode>(out->code);
  switch (code) {
    // Handled here, as the player and the download screens would drop it
    // (what arrived stayed out of the library until the next change); still
    // reported, for a screen that keeps library indexes must look them up
    // again.
    case kEventDocumentsChanged:
      documents_changed();
      return code;
    case kEventHostRelease:
      save_and_refresh();
      return handled(out);
    default:
      return host_request_run(code) ? host_request_result(out) : code;
  }
}

EventCode store_wait_event(WaitResult* out, int32_t timeout_ms) {
  EventCode code = wait_once(out, timeout_ms);
  if (quit_or_back(out)) return static_cast<EventCode>(out->code);
  if (code == kEventNotice) {
    show_notice();
    return handled(out);
  }
  return static_cast<EventCode>(out->code);
}

void documents_wait() {
  if (documents_exist()) {
    g_documents_warned = false;
    return;
  }
  // Deleted while the program runs: make it again at once (the library then
  // shows what is left), rather than waiting for a drive that never returns.
  if (fs_mkdir(kDocumentsFolder, 0755) != 0 && !documents_exist()) {
    if (!g_documents_warned) {
      std::fprintf(stderr, "folivex: cannot create the documents folder: %s\n", std::strerror(errno));
      g_documents_warned = true;
    }
    return;
  }
  g_documents_warned = false;
  if (g_hooks.documents_made) g_hooks.documents_made();
}
