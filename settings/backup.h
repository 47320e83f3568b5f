// The "Backup & restore" area of the Settings hub (device only).
#pragma once

void settings_backup_screen();
