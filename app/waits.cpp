// The hooks of the shared waits and of the program's end. See waits.h.
#include "app/waits.h"

#include "app/desktop_open.h"
#include "audio/engine.h"
#include "library/home.h"
#include "library/records.h"
#include "library/view.h"
#include "store/download.h"
#include "store/zip_audio.h"
#include "ui/app_state.h"
#include "ui/wait.h"

namespace {

constexpr int kExitAudioWaitMs = 1500;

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

bool stop_background() {
  // The place in an audiobook is saved by the engine as it stops; this must
  // fit inside the window's 2 s close grace.
  return audio_engine_stop_within(kExitAudioWaitMs);
}

}  // namespace

void app_register_waits() {
  static_assert(kZipMessageSize <= kWaitUnpackMessageMax, "the waits must take an unpacking's message whole");
  WaitHooks hooks;
  hooks.save_all = library_save_all;
  hooks.documents_changed = documents_changed;
  hooks.documents_made = library_rescan;
  hooks.open_requests = app_desktop_take_requests;
  hooks.open_waiting = app_desktop_open_waiting;
  hooks.download_failed_in_background = download_failed_in_background;
  hooks.unpacking = download_busy;
  hooks.take_unpack_message = zip_take_message;
  wait_set_hooks(hooks);
  app_set_exit_hook(stop_background);
}
