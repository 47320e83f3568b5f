// The reader's top bar: opened by a tap in the top tenth of the page, drawn
// over it. Six commands ("Library", "Back", "Go To", "Aa", "Search",
// "More"), a progress line with the back-jump, a progress slider, and the
// status bar that leads to Quick settings. It stays open and redraws after
// commands that return to it; it closes on a tap below it or on a command
// that leaves the page.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int kTopBarHeight = 306;       // the band cleared over the page
constexpr int kTopBarStatusBottom = 88;  // taps above: Quick settings
constexpr int kTopBarLabelBaseline = 160;
constexpr int kTopBarLabelSize = 42;
constexpr int kTopBarRuleY = 194;
constexpr int kTopBarProgressTop = 200;  // taps from here: the progress line
constexpr int kTopBarSliderTop = 256;    // taps from here: the slider
constexpr int kTopBarProgressBaseline = 240;
constexpr int kTopBarProgressSize = 38;
constexpr int kTopBarSideMargin = 48;    // slider track and progress text inset
constexpr int kTopBarTrackY = 276;
constexpr int kTopBarKnobY = 278;
constexpr float kTopBarKnobRadius = 15.0f;
constexpr int kTopBarBottomRuleY = 304;
constexpr size_t kTopBarProgressMax = 96;  // bytes of the progress text, NUL included

enum TopBarAction : int {
  kTopBarClose = 0,
  kTopBarQuickSettings,
  kTopBarBackJump,   // the progress line and "Back"
  kTopBarSlider,
  kTopBarLibrary,
  kTopBarGoTo,
  kTopBarTextOptions,
  kTopBarSearch,
  kTopBarMore,
};

void reader_top_bar();
// What a tap at (x, y) does on a screen width wide.
TopBarAction top_bar_hit(int32_t x, int32_t y, int32_t width);
// The progress text: "37%   ·   Page 112 of 300", with "   ·   back to 40"
// when back is set; empty when it does not fit.
char* top_bar_progress_text(char* out, size_t capacity, uint64_t current, uint64_t count, bool has_back,
                            uint64_t back);
// The page a slider tap at x opens (count pages on a screen width wide): the
// page whose knob position is nearest, so a tap on the knob keeps its page.
uint64_t top_bar_slider_page(int32_t x, uint64_t count, int32_t width);
// The page a touch on the slider from start_x to end_x opens, from the page
// current: where it was released, and never against the drag's direction
// (a knob dragged right never turns the page back).
uint64_t top_bar_slider_drag(int32_t start_x, int32_t end_x, uint64_t current, uint64_t count, int32_t width);
// Draw the bar over the current page.
void top_bar_draw();
