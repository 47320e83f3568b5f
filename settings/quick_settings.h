// Quick settings: the short list of things a reader changes often, opened
// from the status bar of the top-level screens.
#pragma once

void quick_settings_panel();
