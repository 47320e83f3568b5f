// Bluetooth headphones (device only).
#pragma once

void bt_menu();
