#include "settings/backup.h"

#include <cstdio>
#include <cstring>

#include "library/records.h"
#include "platform/device.h"
#include "platform/text.h"
#include "settings/device_script.h"
#include "ui/app_state.h"
#include "ui/dialog.h"
#include "ui/list_menu.h"
#include "ui/toast.h"

namespace {

constexpr int32_t kSavedToastMs = 1500;
constexpr int32_t kToastMs = 2500;
constexpr int kBackupsMax = 20;
constexpr size_t kConfirmSize = 200;
constexpr const char kCreateCommand[] = "sh /mnt/us/fv/bin/fv-backup.sh create >/tmp/fv-bk.txt 2>&1";
constexpr const char kListCommand[] = "sh /mnt/us/fv/bin/fv-backup.sh list >/tmp/fv-bk.txt 2>/dev/null";

void back_up_now() {
  static const char kBackingUp[] = "Backing up notes and positions...";
  ui_message_box(kBackingUp, sizeof kBackingUp - 1);
  if (run_command(kCreateCommand) == 0) ui_message_wait("Backup saved in documents/Backups", kSavedToastMs);
  else ui_message_wait("Backup failed.", kToastMs);
}

void restore() {
  char rows[kBackupsMax][kReadLineSize];
  int count = device_script_lines(kListCommand, "/tmp/fv-bk.txt", rows, kBackupsMax);
  if (count == 0) {
    ui_message_wait("No backups yet", kToastMs);
    return;
  }
  OptionalIndex chosen = ui_list_menu_rows("Restore", rows[0], sizeof rows[0], static_cast<size_t>(count));
  if (!chosen.present) return;
  const char* name = rows[chosen.index];
  char question[kConfirmSize];
  int n = std::snprintf(question, sizeof question, "Restore %s? Current notes are backed up first.", name);
  if (n < 0 || static_cast<size_t>(n) >= sizeof question) question[0] = 0;
  if (!ui_confirm(question, std::strlen(question), "Restore", 7)) return;
  library_save_all();
  char quoted[kBackupQuotedNameSize];
  char command[kBackupRestoreCommandSize];
  command[0] = 0;
  if (text_shell_quote(quoted, sizeof quoted, name, std::strlen(name)))
    backup_cmd_restore(command, quoted, std::strlen(quoted));
  // A command that did not fit is not run; the program ends either way.
  if (command[0]) run_command(command);
  app_exit(0);
}

}  // namespace

char* backup_cmd_restore(char* out, const char* quoted, size_t length) {
  int n = std::snprintf(out, kBackupRestoreCommandSize, "sh /mnt/us/fv/bin/fv-backup.sh restore %.*s >/tmp/fv-bk.txt 2>&1",
                        static_cast<int>(length), quoted);
  if (n < 0 || static_cast<size_t>(n) >= kBackupRestoreCommandSize) out[0] = 0;
  return out;
}

void settings_backup_screen() {
  static const char* kRows[] = {"Back up now", "Restore a backup"};
  size_t page = 0;
  while (true) {
    OptionalIndex chosen = ui_list_menu_texts("Backup & restore", kRows, 2, &page, kListRowsLabelValue);
    if (!chosen.present) return;
    if (chosen.index == 0) back_up_now();
    else restore();
  }
}
