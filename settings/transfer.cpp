#include "settings/transfer.h"

// Placeholder until the transfer screen is built: returns at once.
void settings_transfer_screen() {}
