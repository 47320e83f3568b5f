// Bluetooth headphones, through the device's Bluetooth script: scan, list
// paired devices, pair, connect, disconnect and forget one, reconnect the
// last one, turn Bluetooth off. The program builds the commands, reads the
// device list the script prints ("<address>TAB<name>" lines) and remembers
// the address last paired or connected; the script does the work.
#pragma once
#include <cstddef>

#include "platform/read_lines.h"
#include "state/settings.h"
#include "ui/font_choice.h"
#include "ui/ui_state.h"

constexpr size_t kBtCommandSize = 300;
constexpr size_t kBtRowSize = 160;
constexpr int kBtListMax = 40;
constexpr size_t kBtAddressLength = 17;
constexpr const char kBtList[] = "/tmp/fv-bt.txt";
constexpr const char kBtOffCommand[] = "sh /mnt/us/fv/bin/fv-bt.sh off >/dev/null 2>&1";

struct BtDeviceRow {
  char address[kReadLineSize];
  char name[kReadLineSize];
};

// A usable address: exactly 17 characters, each a hex digit or ':'.
bool bt_address_usable(const char* address);
// A line of the script's list: address TAB name, or the whole line as both.
BtDeviceRow bt_parse_row(const char* line);
// "<name>   (<address>)" into out (kBtRowSize bytes).
char* bt_row_text(const BtDeviceRow& row, char* out);

// The commands, each into out (kBtCommandSize bytes); empty when it does not
// fit.
char* bt_cmd_forget(char* out, const char* address);
char* bt_cmd_disconnect(char* out, const char* address);
char* bt_cmd_device(char* out, const char* verb, const char* address);  // verb "pair" or "connect"
char* bt_allow_add(char* out, const char* address);

// The list of the devices in "/tmp/fv-bt.txt" and the actions on one.
void bt_device_list(const char* title, size_t title_length, bool pairing);
// "Bluetooth (headphones only)" until Back.
void bt_menu();
