#include "settings/bluetooth.h"

// Placeholder until the Bluetooth menu is built: returns at once.
void bt_menu() {}
