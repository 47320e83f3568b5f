#include "settings/about.h"

#include <cstdio>
#include <cstring>

#include "display/framebuffer.h"
#include "display/text.h"
#include "resources/version.h"
#include "ui/app_state.h"
#include "ui/appearance.h"
#include "ui/header.h"
#include "ui/status_bar.h"
#include "ui/text_fit.h"
#include "ui/wait.h"
#include "ui/wordmark.h"

namespace {

constexpr int kMargin = 48;
constexpr int kWordmarkY = 286;
constexpr int kTextSize = 40;
constexpr int kFirstBaseline = 456;
constexpr int kLineHeight = 58;
constexpr int kParagraphGap = 14;
constexpr int kBottomSpace = 80;

constexpr const char* kParagraphs[] = {
    "",
    "Online only when you say so.",
    "Reads EPUB, PDF, MOBI and AZW3 without DRM, FB2, TXT and comics (CBZ). Plays audiobooks: MP3, M4B, AAC, "
    "Opus, OGG, FLAC, WAV.",
    "Add books and audiobooks: drop files or folders on the window, or press Ctrl+O. Ctrl+L opens the folder "
    "where they are kept.",
    "Your notes and settings stay on this device as plain text.",
    "Found a bug? Settings, Report a bug.",
};

// USB drive screen.
constexpr int kUsbTitleBaseline = 192;
constexpr int kUsbTextBaseline = 310;
constexpr int kUsbTextSize = 54;
constexpr int kUsbTextLine = 74;
constexpr int kUsbButtonGap = 50;
constexpr int kUsbButtonHeight = 150;
constexpr int kUsbButtonFrame = 3;
constexpr int kUsbButtonBaseline = 144;  // below the text's end
constexpr int kUsbNoteTop = 280;
constexpr int kUsbNoteSize = 42;
constexpr int kUsbNoteLine = 60;

// One paragraph from baseline y when it starts on the screen; the next y.
int paragraph(const char* text, int y) {
  int width = screen_width(), height = screen_height();
  if (y > height - kBottomSpace) return y;
  return ui_draw_wrapped_text(text, std::strlen(text), 0, kTextSize, kMargin, y, width - 2 * kMargin, kLineHeight) +
         kParagraphGap;
}

}  // namespace

char* about_version_line(char* out) {
  int n = std::snprintf(out, kAboutVersionSize, "Version %s  \xC2\xB7  Linux", app_version());
  if (n < 0 || static_cast<size_t>(n) >= kAboutVersionSize) out[0] = 0;
  return out;
}

void about_draw() {
  ui_draw_screen_header("About");
  app_wordmark_draw(kMargin, kWordmarkY);
  int y = kFirstBaseline;
  if (screen_height() >= kAboutVersionMinHeight) {
    char version[kAboutVersionSize];
    y = paragraph(about_version_line(version), y);
  }
  for (const char* text : kParagraphs) y = paragraph(text, y);
}

EventCode about_screen() {
  app_state().refresh_mode = kRefreshScreen;
  display_frame_begin(0);
  about_draw();
  appearance_apply(false);
  WaitResult result;
  return event_code_handle(&result);
}

int32_t usb_drive_screen() {
  app_state().refresh_mode = kRefreshScreen;
  display_frame_begin(0);
  fb_clear();
  ui_draw_status_bar();
  int width = screen_width();
  ui_draw_fitted_title("Connected", kMargin, kUsbTitleBaseline, width - 2 * kMargin);
  static const char kText[] =
      "This device is open on your computer as a drive. Copy books into Documents, then eject it there.";
  int b = ui_draw_wrapped_text(kText, sizeof kText - 1, 0, kUsbTextSize, kMargin, kUsbTextBaseline, width - 2 * kMargin,
                               kUsbTextLine);
  int top = b + kUsbButtonGap;
  fb_rect_outline(kMargin, top, width - 2 * kMargin, kUsbButtonHeight, kUsbButtonFrame);
  static const char kButton[] = "Keep reading while charging";
  float bw = text_width(kButton, kStyleUiSemibold, kUsbTextSize);
  text_draw(kButton, kStyleUiSemibold, kUsbTextSize, (width - bw) / 2, static_cast<float>(b + kUsbButtonBaseline));
  static const char kNote[] = "Finish copying first. For USB again, replug the cable.";
  ui_draw_wrapped_text(kNote, sizeof kNote - 1, 0, kUsbNoteSize, kMargin, b + kUsbNoteTop, width - 2 * kMargin,
                       kUsbNoteLine);
  appearance_apply(false);
  return top;
}
