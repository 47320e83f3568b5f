#include "settings/bluetooth.h"

#include <cstdio>
#include <cstring>

#include "platform/device.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "ui/dialog.h"
#include "ui/list_menu.h"
#include "ui/toast.h"

namespace {

constexpr int32_t kToastMs = 2500;
constexpr const char kScript[] = "sh /mnt/us/fv/bin/fv-bt.sh";
constexpr const char kScanCommand[] = "sh /mnt/us/fv/bin/fv-bt.sh scan >/tmp/fv-bt.txt 2>/dev/null";
constexpr const char kPairedCommand[] = "sh /mnt/us/fv/bin/fv-bt.sh paired >/tmp/fv-bt.txt 2>/dev/null";
constexpr const char kReconnectCommand[] = "sh /mnt/us/fv/bin/fv-bt.sh reconnect >/mnt/us/fv/bt-conn.txt 2>&1";

// A command formatted into out; empty when it does not fit.
template <typename... Args>
char* command(char* out, const char* format, Args... args) {
  int n = std::snprintf(out, kBtCommandSize, format, args...);
  if (n < 0 || static_cast<size_t>(n) >= kBtCommandSize) out[0] = 0;
  return out;
}

void run(const char* cmd) {
  if (cmd[0]) run_command(cmd);
}

void pair_or_connect(const BtDeviceRow& row, const char* row_text, bool pairing) {
  if (!ui_confirm(row_text, pairing ? "Pair" : "Connect")) return;
  char cmd[kBtCommandSize];
  run(bt_allow_add(cmd, row.address));
  static const char kConnecting[] = "Connecting...";
  ui_message_box(kConnecting, sizeof kConnecting - 1);
  bool ok = bt_cmd_device(cmd, pairing ? "pair" : "connect", row.address)[0] && run_command(cmd) == 0;
  if (!ok) {
    ui_message_wait("Could not connect.", kToastMs);
    return;
  }
  Settings& s = settings();
  text_copy_z(s.bt, sizeof s.bt, row.address);
  settings_save(&s);
  ui_message_wait("Done. Open an audiobook to play.", kToastMs);
}

}  // namespace

bool bt_address_usable(const char* address) {
  if (std::strlen(address) != kBtAddressLength) return false;
  for (size_t i = 0; i < kBtAddressLength; i++) {
    char c = address[i];
    bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    if (!hex && c != ':') return false;
  }
  return true;
}

BtDeviceRow bt_parse_row(const char* line) {
  BtDeviceRow row{};
  const char* tab = std::strchr(line, '\t');
  if (!tab) {
    text_copy_z(row.address, sizeof row.address, line);
    text_copy_z(row.name, sizeof row.name, line);
    return row;
  }
  text_copy_z(row.address, sizeof row.address, std::string_view(line, static_cast<size_t>(tab - line)));
  text_copy_z(row.name, sizeof row.name, tab + 1);
  return row;
}

char* bt_row_text(const BtDeviceRow& row, char* out) {
  char text[2 * kReadLineSize + 8];
  std::snprintf(text, sizeof text, "%s   (%s)", row.name, row.address);
  return text_copy_z(out, kBtRowSize, text);
}

char* bt_cmd_forget(char* out, const char* address) { return command(out, "%s forget '%s'", kScript, address); }

char* bt_cmd_disconnect(char* out, const char* address) {
  return command(out, "%s disconnect '%s'", kScript, address);
}

char* bt_cmd_device(char* out, const char* verb, const char* address) {
  return command(out, "%s %s '%s' >/mnt/us/fv/bt-conn.txt 2>&1", kScript, verb, address);
}

char* bt_allow_add(char* out, const char* address) {
  return command(out,
                 "mkdir -p /mnt/us/fv/state; grep -qx '%s' /mnt/us/fv/state/bt-allowed 2>/dev/null || echo '%s' "
                 ">>/mnt/us/fv/state/bt-allowed",
                 address, address);
}

void bt_device_list(const char* title, size_t title_length, bool pairing) {
  char lines[kBtListMax][kReadLineSize];
  int count = read_lines(kBtList, lines, kBtListMax, 0);
  if (count == 0) {
    ui_message_wait("No headphones/speakers found", kToastMs);
    return;
  }
  BtDeviceRow rows[kBtListMax];
  char texts[kBtListMax][kBtRowSize];
  for (int i = 0; i < count; i++) bt_row_text(rows[i] = bt_parse_row(lines[i]), texts[i]);
  char list_title[kListTitleMax + 1];
  text_copy_z(list_title, sizeof list_title, std::string_view(title, title_length));
  OptionalIndex chosen = ui_list_menu_rows(list_title, texts[0], sizeof texts[0], static_cast<size_t>(count));
  if (!chosen.present) return;
  const BtDeviceRow& row = rows[chosen.index];
  const char* row_text = texts[chosen.index];
  if (!bt_address_usable(row.address)) return;
  static const char* kActionsPair[] = {"Pair and connect", "Disconnect", "Forget"};
  static const char* kActionsConnect[] = {"Connect", "Disconnect", "Forget"};
  OptionalIndex action = ui_list_menu_texts(row_text, pairing ? kActionsPair : kActionsConnect, 3);
  if (!action.present) return;
  char cmd[kBtCommandSize];
  switch (action.index) {
    case 0: pair_or_connect(row, row_text, pairing); break;
    case 1: run(bt_cmd_disconnect(cmd, row.address)); break;
    case 2:
      if (ui_confirm("Forget this device?", "Forget")) run(bt_cmd_forget(cmd, row.address));
      break;
    default: break;
  }
}

void bt_menu() {
  static const char* kRows[] = {"Scan for headphones / speakers", "Paired headphones", "Reconnect last headphones",
                                "Turn Bluetooth off"};
  size_t page = 0;
  while (true) {
    OptionalIndex chosen = ui_list_menu_texts("Bluetooth (headphones only)", kRows, 4, &page, kListRowsLabelValue);
    if (!chosen.present) return;
    switch (chosen.index) {
      case 0: {
        static const char kScanning[] = "Scanning; nothing pairs until you pick a device...";
        ui_message_box(kScanning, sizeof kScanning - 1);
        fs_remove(kBtList);  // a failed scan must not show an older list
        run_command(kScanCommand);
        static const char kNearby[] = "Nearby audio devices";
        bt_device_list(kNearby, sizeof kNearby - 1, true);
        break;
      }
      case 1: {
        fs_remove(kBtList);
        run_command(kPairedCommand);
        static const char kPaired[] = "Paired audio devices";
        bt_device_list(kPaired, sizeof kPaired - 1, false);
        break;
      }
      case 2:
        run_command(kReconnectCommand);
        ui_message_wait("Reconnect requested (only headphones you picked before)", kToastMs);
        break;
      default:
        run_command(kBtOffCommand);
        ui_message_wait("Bluetooth off", kToastMs);
        break;
    }
  }
}
