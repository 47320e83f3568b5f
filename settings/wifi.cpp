#include "settings/wifi.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/device.h"
#include "platform/text.h"
#include "settings/device_script.h"
#include "ui/dialog.h"
#include "ui/info_page.h"
#include "ui/keyboard.h"
#include "ui/list_menu.h"
#include "ui/toast.h"
#include "ui/wait.h"

namespace {

constexpr int32_t kToastMs = 2500;
constexpr int kNetworksMax = 40;
constexpr int kStatusLinesMax = 20;
constexpr size_t kToggleLabelSize = 40;
constexpr size_t kQuotedNameSize = 4 * kReadLineSize + 8;
constexpr size_t kQuotedPasswordSize = 4 * kWifiPasswordCapacity + 8;
constexpr size_t kPromptSize = 200;

constexpr const char kScanCommand[] = "sh /mnt/us/fv/bin/fv-wifi.sh ssids >/tmp/fv-ssids.txt 2>/dev/null";
constexpr const char kKnownCommand[] = "sh /mnt/us/fv/bin/fv-wifi.sh known >/tmp/fv-known.txt 2>/dev/null";
constexpr const char kStatusCommand[] = "sh /mnt/us/fv/bin/fv-wifi.sh brief >/tmp/fv-wst.txt 2>/dev/null";

// A command formatted into out (capacity bytes); false and empty when it
// does not fit.
bool format_command(char* out, size_t capacity, int n) {
  if (n < 0 || static_cast<size_t>(n) >= capacity) {
    out[0] = 0;
    return false;
  }
  return true;
}

// The network names a script lists, to choose one from; not present when
// it listed none (after the toast none_text) or for Back.
OptionalIndex choose_network(const char* command, const char* output, const char* none_text, const char* title,
                             char (*rows)[kReadLineSize]) {
  int count = device_script_lines(command, output, rows, kNetworksMax);
  if (count == 0) {
    ui_message_wait(none_text, kToastMs);
    return {0, 0};
  }
  return ui_list_menu_rows(title, rows[0], kReadLineSize, static_cast<size_t>(count));
}

void scan_and_join() {
  ui_message_box("Scanning...");
  char rows[kNetworksMax][kReadLineSize];
  OptionalIndex chosen =
      choose_network(kScanCommand, "/tmp/fv-ssids.txt", "No networks found", "Choose network", rows);
  if (!chosen.present) return;
  char name[kReadLineSize];
  text_copy_z(name, sizeof name, rows[chosen.index]);
  char prompt[kPromptSize];
  std::snprintf(prompt, sizeof prompt, "Password for %s", name);
  char password[kWifiPasswordCapacity];
  if (!ui_keyboard_input(prompt, std::strlen(prompt), password, sizeof password, "", 0, true)) return;
  ui_message_box("Joining...");
  char command[kWifiJoinCommandSize];
  if (wifi_cmd_join(command, name, password)) run_command(command);
  wifi_cached_forget();
  ui_message_wait("Join requested; see Status", kToastMs);
}

void known_networks() {
  char rows[kNetworksMax][kReadLineSize];
  OptionalIndex chosen = choose_network(kKnownCommand, "/tmp/fv-known.txt", "No saved networks",
                                        "Known networks (tap to forget)", rows);
  if (!chosen.present) return;
  static const char kForget[] = "Forget this network?";
  if (!ui_confirm(kForget, sizeof kForget - 1, "Forget", 6)) return;
  char command[kWifiForgetCommandSize];
  if (wifi_cmd_forget(command, rows[chosen.index])) run_command(command);
  wifi_cached_forget();
}

void status_page() {
  char rows[kStatusLinesMax][kReadLineSize];
  int count = device_script_lines(kStatusCommand, "/tmp/fv-wst.txt", rows, kStatusLinesMax);
  std::string_view lines[kStatusLinesMax];
  for (int i = 0; i < count; i++) lines[i] = rows[i];
  static const char kTitle[] = "Wi-Fi status";
  info_page_show(kTitle, sizeof kTitle - 1, lines, static_cast<size_t>(count));
}

}  // namespace

bool wifi_cmd_join(char* out, const char* name, const char* password) {
  char quoted_name[kQuotedNameSize], quoted_password[kQuotedPasswordSize];
  if (!text_shell_quote(quoted_name, sizeof quoted_name, name, std::strlen(name)) ||
      !text_shell_quote(quoted_password, sizeof quoted_password, password, std::strlen(password))) {
    out[0] = 0;
    return false;
  }
  return format_command(out, kWifiJoinCommandSize,
                        std::snprintf(out, kWifiJoinCommandSize,
                                      "sh /mnt/us/fv/bin/fv-wifi.sh join %s %s >/mnt/us/fv/wifi-join.log 2>&1",
                                      quoted_name, quoted_password));
}

bool wifi_cmd_forget(char* out, const char* name) {
  char quoted_name[kQuotedNameSize];
  if (!text_shell_quote(quoted_name, sizeof quoted_name, name, std::strlen(name))) {
    out[0] = 0;
    return false;
  }
  return format_command(out, kWifiForgetCommandSize,
                        std::snprintf(out, kWifiForgetCommandSize,
                                      "sh /mnt/us/fv/bin/fv-wifi.sh forget %s >>/mnt/us/fv/wifi-join.log 2>&1",
                                      quoted_name));
}

const char* wifi_toggle_label(char* out, size_t capacity) {
  std::snprintf(out, capacity, "Wi-Fi: %s (tap to toggle)", wifi_state() > 0 ? "On" : "Off");
  return out;
}

void settings_wifi_screen() {
  size_t page = 0;
  while (true) {
    char toggle[kToggleLabelSize];
    const char* rows[] = {wifi_toggle_label(toggle, sizeof toggle), "Scan and join a network",
                          "Known networks / forget", "Status"};
    OptionalIndex chosen = ui_list_menu_texts("Wi-Fi networks", rows, 4, &page, kListRowsLabelValue);
    if (!chosen.present) return;
    switch (chosen.index) {
      case 0:
        wifi_set_enabled(wifi_state() <= 0);
        wifi_cached_forget();
        break;
      case 1: scan_and_join(); break;
      case 2: known_networks(); break;
      default: status_page(); break;
    }
  }
}
