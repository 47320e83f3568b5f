// The store's home screen.
#pragma once

// The modal store home screen; returns with AppState.screen changed.
void store_home_screen();
