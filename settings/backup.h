// "Backup & restore" (device only): back up the notes and positions into
// the documents folder's "Backups", or restore one of them (the program ends
// after a restore, so it starts again from the restored files).
#pragma once
#include <cstddef>

constexpr size_t kBackupRestoreCommandSize = 400;
constexpr size_t kBackupQuotedNameSize = 300;

// The restore command for a name already quoted by text_shell_quote, into
// out (kBackupRestoreCommandSize bytes); empty when it does not fit.
char* backup_cmd_restore(char* out, const char* quoted, size_t length);
void settings_backup_screen();
