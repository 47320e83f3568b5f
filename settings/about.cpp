#include "settings/about.h"

// Placeholder until the About screen is built: returns at once.
void about_screen() {}
