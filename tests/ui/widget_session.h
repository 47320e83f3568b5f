// A headless screen with the test platform: modal widgets wait through the
// scripted taps queued here. A script that runs dry makes the program quit;
// inside a session that fails the test instead of ending it quietly with
// exit code 0.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "display/framebuffer.h"
#include "display/input.h"
#include "platform/platform.h"
#include "state/settings.h"
#include "support/keyboard_keys.h"
#include "support/temp_data_folder.h"
#include "ui/ui_state.h"

inline bool& widget_session_running() {
  static bool running = false;
  return running;
}

class WidgetSession : public ::testing::Test {
 protected:
  void SetUp() override {
    static bool registered = false;
    if (!registered) {
      registered = true;
      std::atexit([] {
        if (widget_session_running()) {
          std::fprintf(stderr, "the program quit during a widget session (script ran dry?)\n");
          std::_Exit(3);
        }
      });
    }
    ASSERT_TRUE(display_init(true));
    ui_state_reset();
    platform_test_begin();
    widget_session_running() = true;
  }
  void TearDown() override {
    widget_session_running() = false;
    platform_test_end();
  }
  // A 40 ms tap, 100 ms after the previous one.
  void tap(int x, int y) {
    t_ += 100;
    platform_test_script(t_, kInputTouchDown, x, y);
    platform_test_script(t_ + 40, kInputTouchUp, x, y);
  }
  // Let ms pass before the next scripted input (a message's wait runs out).
  void pause(double ms) { t_ += ms; }
  // An event without a place (documents changed, theme), 50 ms after the last input.
  void event(uint32_t type) {
    t_ += 50;
    platform_test_script(t_, type, 0, 0);
  }
  // A key of the keyboard (InputKey), 100 ms after the previous input.
  void key_press(uint32_t key) {
    t_ += 100;
    platform_test_script(t_, kInputKey, key, 0);
  }
  // Text typed on the keyboard, one event per UTF-8 character.
  void type_text(const char* text) { t_ = keyboard_script_typing(t_, text); }

  TempDataFolder data;  // saving on a stray quit stays inside the test

 private:
  double t_ = 0;
};
