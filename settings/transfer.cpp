#include "settings/transfer.h"

#include <cstdio>
#include <cstring>

#include "display/framebuffer.h"
#include "display/text.h"
#include "library/view.h"
#include "platform/device.h"
#include "settings/device_script.h"
#include "ui/app_state.h"
#include "ui/appearance.h"
#include "ui/header.h"
#include "ui/text_fit.h"
#include "ui/toast.h"
#include "ui/wait.h"

namespace {

constexpr const char kStartCommand[] = "sh /mnt/us/fv/bin/fv-xfer.sh start >/tmp/fv-xfer.txt 2>&1";
constexpr const char kStopCommand[] = "sh /mnt/us/fv/bin/fv-xfer.sh stop >/dev/null 2>&1";
constexpr int32_t kNoWifiToastMs = 2000;
constexpr int kQrSize = 560;
constexpr int kQrTop = 250;
constexpr int kPictureSize = 608;
constexpr int kMargin = 48;
constexpr int kTextTop = 866;
constexpr int kTextSize = 38;
constexpr int kTextLine = 54;
constexpr int kAddressSize = 54;
constexpr int kLineGap = 80;

}  // namespace

char* transfer_link(char* out, const char* address, const char* pin) {
  int n = std::snprintf(out, kTransferLinkSize, "%s/?pin=%s", address, pin);
  if (n < 0 || static_cast<size_t>(n) >= kTransferLinkSize) out[0] = 0;
  return out;
}

void transfer_screen_draw(const char* address, const char* pin) {
  ui_draw_screen_header("Send books over Wi-Fi");
  int width = screen_width();
  char link[kTransferLinkSize];
  if (transfer_link(link, address, pin)[0]) fb_draw_qr(link, (width - kQrSize) / 2, kQrTop, kQrSize);
  // Drawn after the code, whose white square resets the class.
  fb_set_class_rect((width - kPictureSize) / 2, kHeaderBottom, kPictureSize, kPictureSize, kPixelPicture);
  static const char kScan[] = "Scan with your phone, or open this on a computer on the same Wi-Fi:";
  int y = ui_draw_wrapped_text(kScan, sizeof kScan - 1, 0, kTextSize, kMargin, kTextTop, width - 2 * kMargin,
                               kTextLine);
  y += kLineGap - kTextLine;
  ui_draw_text_fitted(address, 2, kAddressSize, kMargin, y, width - 2 * kMargin);
  char pin_line[kTransferLinkSize];
  std::snprintf(pin_line, sizeof pin_line, "PIN %s", pin);
  y += kLineGap;
  ui_draw_text_fitted(pin_line, 2, kAddressSize, kMargin, y, width - 2 * kMargin);
  static const char kDone[] = "Tap the arrow when you are done.";
  ui_draw_wrapped_text(kDone, sizeof kDone - 1, 0, kTextSize, kMargin, y + kLineGap, width - 2 * kMargin, kTextLine);
}

void settings_transfer_screen() {
  static const char kStarting[] = "Starting...";
  ui_message_box(kStarting, sizeof kStarting - 1);
  char lines[3][kReadLineSize];
  if (device_script_lines(kStartCommand, "/tmp/fv-xfer.txt", lines, 3) < 2) {
    static const char kNoWifi[] = "Connect to Wi-Fi first";
    ui_message_wait(kNoWifi, sizeof kNoWifi - 1, kNoWifiToastMs);
    return;
  }
  app_state().refresh_mode = kRefreshScreen;
  display_frame_begin(0);
  transfer_screen_draw(lines[0], lines[1]);
  appearance_apply(false);
  while (true) {
    WaitResult r;
    if (event_code_handle(&r) == kEventTap && ui_header_back_hit(static_cast<int>(r.x), static_cast<int>(r.y))) break;
    if (r.code == kEventHandled) {
      transfer_screen_draw(lines[0], lines[1]);
      appearance_apply(false);
    }
  }
  run_command(kStopCommand);
  library_rescan();
}
