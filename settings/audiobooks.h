// The "Audiobooks" area of the Settings hub: the playback speed and the
// sleep timer every later start uses, through the player's own menus.
#pragma once
#include <cstddef>

// Row 0 "Speed: N%" or row 1 "Sleep timer: N min" / "Sleep timer: Off".
const char* audiobooks_label(int row, char* out, size_t capacity);
// The "Audiobooks" list until Back.
void settings_audiobooks_menu();
