// The reader's navigation panel: contents, notes and highlights, bookmarks.
#pragma once
#include <cstdint>

// Open the panel on tab (0 contents, 1 notes, 2 bookmarks); returns when the
// user leaves or jumps.
void reader_navigation_panel(uint8_t tab);
