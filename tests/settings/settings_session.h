// Settings screens driven on the test platform: a reader session (a book can
// be opened) with taps on list rows, the pager and the back arrow, and the
// recording shell hook emptied for each test.
#pragma once
#include "reader/reader_session.h"
#include "support/fake_shell.h"
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "ui/keyboard.h"
#include "ui/list_menu.h"
#include "ui/toast.h"

// The row texts of a list whose rows are the listed items of a table
// (the hub, Quick settings, Device options), as they read now.
template <typename Item>
std::vector<std::string> listed_labels(size_t (*listed)(Item*, size_t), const char* (*label)(Item, char*, size_t)) {
  Item items[32];
  size_t count = listed(items, 32);
  std::vector<std::string> labels;
  for (size_t i = 0; i < count; i++) {
    char text[256];
    labels.push_back(label(items[i], text, sizeof text));
  }
  return labels;
}

class SettingsSession : public ReaderSession {
 protected:
  void SetUp() override {
    ReaderSession::SetUp();
    fake_shell_reset();
    platform_test_set_prefers_dark(false);
  }
  void TearDown() override {
    platform_test_set_prefers_dark(false);
    ReaderSession::TearDown();
  }
  // Row i (from 0) of the list page shown.
  void row(int i) { tap(500, kListTop + i * kListRowHeight + kListRowHeight / 2); }
  void next_page() { tap(900, fb_state().height - 50); }
  void back() { tap(100, 160); }
  std::string state_file(const char* name) { return data.read(std::string("/mnt/us/fv/state/") + name); }
  // A tap somewhere that ends a toast's wait and means nothing else there.
  void dismiss() { tap(500, 700); }
  // The confirm dialog's action and Cancel buttons.
  void confirm_yes() { tap(800, fb_state().height / 2 + 140); }
  void confirm_no() { tap(300, fb_state().height / 2 + 140); }
  // Taps the keys of text (ASCII letters, digits and the keyboard's signs,
  // capitals through Shift) on the on-screen keyboard.
  void type(const std::string& text) {
    for (char c : text) {
      if (std::isupper(static_cast<unsigned char>(c))) {
        key("Shift");
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      }
      key(c == ' ' ? std::string("Space") : std::string(1, c));
    }
  }
  void key(const std::string& label) {
    int w = fb_state().width, h = fb_state().height;
    for (int row = 0; row < kKeyboardRows; row++) {
      int keys = keyboard_row_keys(row);
      for (int col = 0; col < keys; col++) {
        if (label != keyboard_key_label(row, col, false)) continue;
        int kw = (w - 2 * kKeyboardMargin) / keys;
        tap(kKeyboardMargin + col * kw + kw / 2, h - kKeyboardHeight + row * kKeyboardRowHeight + kKeyboardRowHeight / 2);
        return;
      }
    }
    ADD_FAILURE() << "no key " << label;
  }
  std::string toast() { return ui_toast_last_text(); }
};
