#include "app/hooks.h"

#include <string>

#include "app/waits.h"
#include "audio/engine.h"
#include "audio/parts.h"
#include "audio/player.h"
#include "audio/protocol.h"
#include "book/book.h"
#include "book/fixed.h"
#include "book/scan.h"
#include "display/framebuffer.h"
#include "library/book_sheet.h"
#include "library/home.h"
#include "library/records.h"
#include "platform/platform.h"
#include "reader/open.h"
#include "reader/progress.h"
#include "settings/hub.h"
#include "settings/quick_settings.h"
#include "ui/settings_entry.h"

namespace {

// A book going to the trash stops playing.
void stop_playing(std::span<const std::string> paths) {
  if (!audio_engine_running) return;
  PlayerStatus status;
  audio_status_read(&status);
  for (const std::string& path : paths) {
    if (path == status.path) audio_engine_stop();
  }
}

}  // namespace

void app_hooks_register() {
  app_register_waits();
  platform_set_class_map_hook(fb_class_map_of);
  display_set_hooks({book_set_error, fixed_close});
  library_scan_set_listened_hook(audio_last_listened);
  library_set_progress_hooks({library_update_progress, audio_player_follow});
  library_set_open_hooks({reader_open_book, audiobook_screen});
  library_sheet_set_release_hook(stop_playing);
  ui_set_settings_entry({quick_settings_panel, settings_hub});
}
