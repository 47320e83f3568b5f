// The hooks of the shared waits and of the program's end. See waits.h.
#include "app/waits.h"

#include <cstdio>
#include <cstring>

#include "app/desktop_open.h"
#include "audio/engine.h"
#include "display/framebuffer.h"
#include "display/input.h"
#include "library/home.h"
#include "library/records.h"
#include "library/view.h"
#include "platform/platform.h"
#include "platform/unsaved.h"
#include "store/download.h"
#include "store/zip_audio.h"
#include "ui/app_state.h"
#include "ui/toast.h"
#include "ui/wait.h"

namespace {

constexpr int kExitAudioWaitMs = 1500;
constexpr int kUnsavedToastMs = 4000;
constexpr int kUnsavedAtExitMs = 15000;
constexpr const char kUnsavedAtExitTail[] = " Velloran Vuv closes without them.";

// Files arrived in the documents folder (a drop, a copy): list what came,
// from the home screen's first page, and unpack audiobook ZIPs on the
// download worker (the window answers meanwhile; the library is scanned
// again when it ends).
void documents_changed() {
  download_start_import(library_documents_folder());
  library_rescan();
  library_home_set_page(0);
}

bool download_failed_in_background() {
  DownloadState state = download_status(nullptr, nullptr);
  if (state == kDownloadDone) {
    download_ack();
    library_rescan();
    // Archives dropped while the download ran waited for it.
    download_start_import(library_documents_folder());
    return false;
  }
  if (state != kDownloadFailed) return false;
  bool stopped = download_cancel_flag().load() != 0;
  download_ack();
  download_start_import(library_documents_folder());
  return !stopped;
}

// A screen a reader looks at: not before the display exists, nor in a
// headless mode (whose present is its picture); the log has it then.
bool can_tell() { return fb_state().pixels && input_available(); }

// The first save of a streak that failed: the user hears it once, with
// what is kept only in memory and why. The reader tells of its place itself,
// between its pages.
void tell_unsaved(UnsavedItem item, int err) {
  if (item == kUnsavedPlace || !can_tell()) return;
  char text[kToastTextMax + 1];
  std::snprintf(text, sizeof text, "Could not save %s: %s. The change is kept and saved again later.",
                unsaved_item_text(item), unsaved_reason_text(err));
  ui_message_wait(text, std::strlen(text), kUnsavedToastMs);
}

// The program ends with changes it could not save: it says which and why
// (on the screen, until a tap or a while, and in the log) before it ends.
void tell_unsaved_at_exit() {
  char text[kToastTextMax + 1];
  if (unsaved_summary(text, sizeof text) == 0) return;
  unsaved_log_end(text);
  // What the end means for them, on the screen only: the log has the facts.
  std::strncat(text, kUnsavedAtExitTail, sizeof text - std::strlen(text) - 1);
  if (can_tell()) ui_message_wait(text, std::strlen(text), kUnsavedAtExitMs);
}

// The waits save everything on a quit (and on host events): what fails then
// is told by the end's own message (or at the next change), not by a toast
// per file in the middle of closing.
void save_all_quietly() {
  unsaved_hold_telling(true);
  library_save_all();
  unsaved_hold_telling(false);
}

bool stop_background() {
  static bool ending = false;
  if (ending) return true;  // a second close while the end's message shows
  ending = true;
  // The message must not be cut off by the window's close grace.
  bool unsaved = unsaved_any();
  if (unsaved) platform_hold_close();
  // The place in an audiobook is saved by the engine as it stops; this must
  // fit inside the window's 2 s close grace.
  bool stopped = audio_engine_stop_within(kExitAudioWaitMs);
  if (unsaved) tell_unsaved_at_exit();
  return stopped;
}

}  // namespace

void app_register_waits() {
  static_assert(kZipMessageSize <= kWaitUnpackMessageMax, "the waits must take an unpacking's message whole");
  WaitHooks hooks;
  hooks.save_all = save_all_quietly;
  hooks.documents_changed = documents_changed;
  hooks.documents_made = library_rescan;
  hooks.open_requests = app_desktop_take_requests;
  hooks.open_waiting = app_desktop_open_waiting;
  hooks.download_failed_in_background = download_failed_in_background;
  hooks.unpacking = download_busy;
  hooks.take_unpack_message = zip_take_message;
  wait_set_hooks(hooks);
  app_set_exit_hook(stop_background);
  unsaved_set_hook(tell_unsaved);
}
