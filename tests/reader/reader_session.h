// A headless reader with the test platform: a book opened from the test
// fixtures into a fresh data folder, and gestures scripted on the fake clock
// that the reader's share of the main loop then takes one pass at a time.
// A script that runs dry makes the program quit; inside a session that fails
// the test instead of ending it quietly.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "display/framebuffer.h"
#include "display/input.h"
#include "platform/platform.h"
#include "platform/read_lines.h"
#include "reader/layout.h"
#include "reader/loop.h"
#include "reader/open.h"
#include "state/settings.h"
#include "support/keyboard_keys.h"
#include "support/temp_data_folder.h"
#include "ui/app_state.h"
#include "ui/keyboard.h"
#include "ui/ui_state.h"

inline std::string reader_fixture_book(const char* name) {
  return std::string(FOLIVEX_TEST_DIR) + "/fixtures/books/" + name;
}

inline bool& reader_session_running() {
  static bool running = false;
  return running;
}

inline void reader_session_prepare() {
  static bool registered = false;
  if (!registered) {
    registered = true;
    std::atexit([] {
      if (reader_session_running()) {
        std::fprintf(stderr, "the program quit during a reader session (script ran dry?)\n");
        std::_Exit(3);
      }
    });
  }
  ASSERT_TRUE(display_init(true));
  settings_defaults(&settings());
  ui_state_reset();
  app_state() = AppState{kScreenHome, false, 4, false, false, app_state().page_generation};
  reader_state().book_open = 0;
  platform_test_begin();
  reader_session_running() = true;
}

inline void reader_session_finish() {
  reader_session_running() = false;
  platform_test_end();
}

class ReaderSession : public ::testing::Test {
 protected:
  void SetUp() override { reader_session_prepare(); }
  void TearDown() override { reader_session_finish(); }

  void open(const char* name) {
    path_ = reader_fixture_book(name);
    reader_open_book(path_.data(), path_.size());
    ASSERT_EQ(reader_state().book_open, 1);
  }
  // A 40 ms tap, 100 ms after the previous gesture.
  void tap(int x, int y) { touch(x, y, x, y, 40); }
  // Down at (x, y), one move, up at (ex, ey) after ms.
  void touch(int x, int y, int ex, int ey, double ms) {
    t_ += 100;
    platform_test_script(t_, kInputTouchDown, x, y);
    platform_test_script(t_ + ms / 2, kInputTouchMove, (x + ex) / 2, (y + ey) / 2);
    platform_test_script(t_ + ms, kInputTouchUp, ex, ey);
    t_ += ms;
  }
  // A tap on the on-screen keyboard's key with this label ("a", "Space",
  // "Done"), found through the keyboard's own hit test.
  void key(const char* label) {
    const int w = screen_width(), h = screen_height();
    for (int y = h - kKeyboardHeight; y < h; y += 10)
      for (int x = 5; x < w; x += 10) {
        KeyboardKeyHit k = keyboard_key_at(x, y, w, h);
        const char* l = k.row >= 0 ? keyboard_key_label(k.row, k.column, false) : nullptr;
        if (l && std::strcmp(l, label) == 0) {
          tap(x + 20, y + 30);
          return;
        }
      }
    ADD_FAILURE() << "no key " << label;
  }
  void back_request() {
    t_ += 100;
    platform_test_script(t_, kInputBack, 0, 0);
  }
  // A key of the keyboard (InputKey), 100 ms after the previous input.
  void key_press(uint32_t key) {
    t_ += 100;
    platform_test_script(t_, kInputKey, key, 0);
  }
  // Text typed on the physical keyboard, one event per UTF-8 character.
  void type_text(const char* text) { t_ = keyboard_script_typing(t_, text); }
  // One pass of the reader's part of the main loop per scripted gesture.
  EventCode pass() { return reader_loop_pass(); }
  uint64_t page() const { return reader_state().current_page; }
  const std::string& path() const { return path_; }

  TempDataFolder data;

 private:
  std::string path_;
  double t_ = 0;
};
