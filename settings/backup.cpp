#include "settings/backup.h"

// Placeholder until the backup screen is built: returns at once.
void settings_backup_screen() {}
