#include "settings/audiobooks.h"

// Placeholder until the audiobooks list is built: returns at once.
void settings_audiobooks_menu() {}
