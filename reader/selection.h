// Text selection by a long press on the reader page, with its pop-up
// ("Highlight", "Note", "Dictionary", "Search", "Cancel").
#pragma once
#include <cstdint>

// Run one selection that began with a long press at (x, y) on the current page.
void reader_selection_run(int32_t x, int32_t y);
