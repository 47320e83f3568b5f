// The Morning Paper shelf: the dated editions of the daily paper.
#pragma once

// The modal Morning Paper screen; returns with AppState.screen changed.
void paper_screen();
