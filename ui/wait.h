// The application-wide reactions to the gesture codes, shared by every
// screen's wait: a quit saves everything and ends the program, host events
// save state, dropped files are imported, a theme change forces a full
// redraw, a missing documents folder is mended, and a back request becomes a
// tap on the screen header's back arrow. A screen therefore only handles
// taps, edge gestures and time-outs itself. Application thread only.
// What reaches above the screens (the library, the store, the desktop's
// files) the waits do through hooks that the application registers at start
// (WaitHooks); the program's end is app_exit (ui/app_state.h).
#pragma once
#include <cstddef>
#include <cstdint>

#include "display/input.h"

// Where every screen header draws its back arrow: a back request becomes a
// tap there.
constexpr uint32_t kBackTapX = 62;
constexpr uint32_t kBackTapY = 168;
constexpr uint32_t kBackTapMs = 40;
// Time between readings of the Wi-Fi state for the status bar, in ms.
constexpr double kWifiRefreshMs = 60000;

// Set by the download progress screen while it shows: it acknowledges its
// finished download itself. Otherwise the next wait of any screen does: a
// finished download is listed, and a failed one (not stopped by the user)
// is told once, that wait then returning -3 so the screen is drawn again.
extern bool download_screen_showing;

// One wait without time-out, then the global handling. Callers see 1, 2, 3,
// -3 (handled: redraw), keys (-8) and typed characters (-9), and -7 only
// while the main loop waits (main_wait).
EventCode event_code_handle(WaitResult* out);
// The same with a time-out: kEventTimeout when nothing came within
// timeout_ms (not taken as a save, as event_code_handle's endless wait
// never times out).
EventCode event_code_handle_within(WaitResult* out, int32_t timeout_ms);
// Whether the tap the last wait returned stands for a back request: a screen
// with something other than a back arrow at the top left leaves on it.
bool event_code_tap_was_back();
// The global handling of event_code_handle for a result some other wait has
// already taken (the main loop's 1 ms polls while covers load).
EventCode event_code_apply(WaitResult* out);
// The wait of the player, store and catalogue screens. timeout_ms 0 waits
// until something other than a time-out happens (in steps of 5000 ms).
// Quit, back, documents away and host release are handled; a documents
// change is handled (import, rescan) and still returned, as the scan table
// was rebuilt; every other code, time-out included, is returned as it is.
EventCode input_wait_events(WaitResult* out, int32_t timeout_ms);
// One wait with a time-out and only the quit, back and host-notice handling.
EventCode store_wait_event(WaitResult* out, int32_t timeout_ms);
// The check at the head of the main loop and the handler of -4: a documents
// folder that has gone is created again (this edition has no USB drive mode,
// so nothing else can bring it back), and the library is rescanned.
void documents_wait();

// The cached Wi-Fi state for the status bar (above 0: on); read when not
// known yet.
int wifi_cached_state();
// Forget the cached state (a screen changed Wi-Fi): the next use reads it.
void wifi_cached_forget();

// The room the waits give an unpacking's message (take_unpack_message).
constexpr size_t kWaitUnpackMessageMax = 512;
// The most Back answers one waiting open request gives (WaitHooks.open_waiting).
constexpr int kWaitOpenStepsMax = 32;

// The reactions that reach above the screens. Any hook may be null (a tool
// with no library, store or desktop behind it): the wait then does nothing
// for it and goes on as if it had been done.
struct WaitHooks {
  // Save every state file: before a quit ends the program, on a time-out and
  // when the host lets the program go.
  void (*save_all)() = nullptr;
  // Files arrived in the documents folder (a drop, a copy): list them from
  // the home screen's first page and unpack audiobook archives.
  void (*documents_changed)() = nullptr;
  // The documents folder was made again: scan the library.
  void (*documents_made)() = nullptr;
  // Take the files the host queued to open (the open dialog, a second start).
  void (*open_requests)() = nullptr;
  // A file the desktop asked to open was taken and waits for the main loop
  // to open it. Until then every screen's wait answers Back (a tap on the
  // header's back arrow) without waiting, so each screen on the way steps
  // back as Back makes it and the book opens as it does from the library:
  // not while text is being typed (a note is never thrown away), and no more
  // than kWaitOpenStepsMax times for one request (a screen that does not
  // leave on Back is then left by the user).
  bool (*open_waiting)() = nullptr;
  // A download that ended while no progress screen showed is acknowledged
  // (a finished one listed, archives that waited for it unpacked); true when
  // it failed and the user did not stop it, so it must be told.
  bool (*download_failed_in_background)() = nullptr;
  // Downloading or unpacking runs now.
  bool (*unpacking)() = nullptr;
  // The message an unpacking that did not go well left, taken once into text
  // (kWaitUnpackMessageMax bytes, NUL-terminated); false when there is none.
  bool (*take_unpack_message)(char* text, size_t capacity) = nullptr;
};

// Copied: a later call replaces every hook (an empty WaitHooks clears them).
void wait_set_hooks(const WaitHooks& hooks);
