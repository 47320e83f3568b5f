#include "settings/audiobooks.h"

#include <cstdio>

#include "audio/menus.h"
#include "state/settings.h"
#include "ui/list_menu.h"

namespace {
constexpr size_t kRowSize = 48;
}  // namespace

const char* audiobooks_label(int row, char* out, size_t capacity) {
  const Settings& s = settings();
  if (row == 0) std::snprintf(out, capacity, "Speed: %d%%", s.speed);
  else if (s.sleeptimer == 0) std::snprintf(out, capacity, "Sleep timer: Off");
  else std::snprintf(out, capacity, "Sleep timer: %d min", s.sleeptimer);
  return out;
}

void settings_audiobooks_menu() {
  size_t page = 0;
  while (true) {
    char rows[2][kRowSize];
    for (int i = 0; i < 2; i++) audiobooks_label(i, rows[i], sizeof rows[i]);
    OptionalIndex chosen = ui_list_menu_rows("Audiobooks", rows[0], sizeof rows[0], 2, &page);
    if (!chosen.present) return;
    if (chosen.index == 0) audio_speed_menu();
    else audio_timer_menu();
  }
}
