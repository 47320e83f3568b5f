// Screenshot mode ("--screen"): one named screen is drawn headless and its
// first present is written as a PNG instead of being shown; then the program
// ends. While a book opens the frame counter is held high so the opening
// messages do not count.
#pragma once
#include <cstddef>
#include <cstdint>

#include "ui/app_state.h"

constexpr size_t kScreenshotPathSize = 4096;
constexpr int32_t kScreenshotFramesWhileOpening = 1000;

struct ScreenshotMode {
  bool active;
  char png_path[kScreenshotPathSize];  // host path, not mapped
  int32_t frames;                      // presents left before the PNG is written
};

ScreenshotMode& screenshot_mode();
// Called instead of presenting: false when screenshot mode is off. Else one
// present is counted; at zero the framebuffer is saved and the program ends
// (result 0, or 1 with a message when the PNG cannot be written).
bool screenshot_take_present();
// For screens the main loop draws (home, reader, Morning Paper, store): make
// it the current screen and run the loop, whose first present is the shot.
[[noreturn]] void screenshot_through_main_loop(AppScreen screen);
// The names "--screen" knows, in table order ("grid" stands for every name
// that starts with "g"); null past the last.
const char* screenshot_name(int i);
