#include "settings/quick_settings.h"

// Placeholder until Quick settings land: returns at once.
void quick_settings_panel() {}
