#include "settings/device_options.h"

// Placeholder until device options are built: returns at once.
void device_options_screen() {}
