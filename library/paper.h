// The Morning Paper shelf: the dated editions of the daily paper.
#pragma once
#include <cstdint>

// The modal Morning Paper screen; returns with AppState.screen changed.
void paper_screen();
// Whether the path of LibraryEntry i lies in a "Morning Paper" folder.
bool paper_is_edition(uint64_t i);
