#include "settings/paper_sync.h"

#include <cstring>

#include "library/view.h"
#include "platform/device.h"
#include "ui/toast.h"
#include "ui/wait.h"

namespace {
constexpr int32_t kResultToastMs = 2500;
}  // namespace

bool paper_sync_now() {
  static const char kSyncing[] = "Syncing: Wi-Fi on, fetch, Wi-Fi off...";
  ui_message_box(kSyncing, sizeof kSyncing - 1);
  bool ok = run_command(kPaperSyncCommand) == 0;
  // The script switched Wi-Fi on and off again: read its state anew.
  wifi_cached_forget();
  library_rescan();
  const char* result = ok ? "Today's paper is pinned at the top of the library" : "Could not sync the paper.";
  ui_message_wait(result, std::strlen(result), kResultToastMs);
  return ok;
}
