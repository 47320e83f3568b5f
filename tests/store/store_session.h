// Store screens driven on the test platform: a reader session (books can
// be opened and the library rescanned over the test's documents folder),
// the recording shell hook emptied, and taps placed on the fake clock by
// the test, with the frame's words read back by the text recogniser.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <regex>
#include <string>

#include "book/scan.h"
#include "display/framebuffer.h"
#include "library/view.h"
#include "reader/reader_session.h"
#include "support/fake_shell.h"
#include "support/screen_png.h"
#include "ui/keyboard.h"
#include "ui/list_menu.h"

class StoreSession : public ::testing::Test {
 protected:
  static constexpr int kW = 1072;
  static constexpr int kH = 1448;

  void SetUp() override {
    reader_session_prepare();
    fake_shell_reset();
    unsetenv("FOLIVEX_DOCS");
    scan_cache_reset();
    library_rescan();
  }
  void TearDown() override {
    reader_session_finish();
    scan_cache_reset();
  }
  // A 40 ms tap 100 ms after the previous one, or at a given time.
  void tap(int x, int y) { tap_at(t_ + 100, x, y); }
  void tap_at(double at, int x, int y) {
    t_ = at;
    platform_test_script(t_, kInputTouchDown, x, y);
    platform_test_script(t_ + 40, kInputTouchUp, x, y);
    t_ += 40;
  }
  // Row i of a list menu page, the next page, the confirm dialog's buttons
  // and the header's back arrow.
  void row(int i) { tap(500, kListTop + i * kListRowHeight + kListRowHeight / 2); }
  void next_page() { tap(900, kH - 50); }
  void confirm() { tap(kW - 200, kH / 2 + 140); }
  void cancel() { tap(200, kH / 2 + 140); }
  void back() { tap(62, 168); }
  // Tap the on-screen keyboard's key with this label.
  void key(const char* label) {
    for (int y = kH - kKeyboardHeight; y < kH; y += 8) {
      for (int x = 0; x < kW; x += 8) {
        KeyboardKeyHit k = keyboard_key_at(x, y, kW, kH);
        if (k.row >= 0 && std::strcmp(keyboard_key_label(k.row, k.column, false), label) == 0) {
          tap(x + 20, y + 30);
          return;
        }
      }
    }
    ADD_FAILURE() << "no key " << label;
  }
  // Type text on the on-screen keyboard (capitals through Shift), then Done.
  void type(const std::string& text) {
    for (char c : text) {
      if (c >= 'A' && c <= 'Z') {
        key("Shift");
        c = static_cast<char>(c + 32);
      }
      key(c == ' ' ? "Space" : std::string(1, c).c_str());
    }
    key("Done");
  }
  // Let time pass on the fake clock before the next tap.
  void pause(double ms) { t_ += ms; }
  // A key of the computer's keyboard (InputKey), 100 ms after the previous input.
  void key_press(uint32_t key) {
    t_ += 100;
    platform_test_script(t_, kInputKey, key, 0);
  }
  double script_time() const { return t_; }
  // The words the recogniser reads in a band of the frame as it stands, on
  // one line (a wrapped message reads as it was written).
  std::string frame_text(int top, int bottom, int left = 0, int right = kW) {
    std::string png = data.root() + "/frame.png";
    EXPECT_TRUE(fb_save_png(png.c_str()));
    std::string text = ocr_rect(load_grey_png(png), left, top, right, bottom, data.root() + "/ocr.png");
    return std::regex_replace(text, std::regex("\\s+"), " ");
  }
  bool library_has(const std::string& part) {
    for (uint64_t i = 0; i < library_scan_count(); i++) {
      if (std::string(library_scan_entries()[i].path).find(part) != std::string::npos) return true;
    }
    return false;
  }

  TempDataFolder data;

 private:
  double t_ = 0;
};
