// The reader's "Aa" panel across the bottom of the page: five rows ("Text
// size", "Font", "Line spacing", "Margins", "Theme"). Every change is applied
// at once (the book laid out again, the settings files written, the page
// behind redrawn) while the panel stays open. It keeps no state: it changes
// Settings and LayoutParams together, the font choice in "font.txt", and the
// night flag and appearance of UiState.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int kTextOptionsRows = 5;
enum TextOptionsRow : int {
  kRowTextSize = 0,
  kRowFont = 1,
  kRowLineSpacing = 2,
  kRowMargins = 3,
  kRowTheme = 4,
};

// Steps and bounds of the three stepped rows.
constexpr int kTextSizeStep = 6, kTextSizeLow = 32, kTextSizeHigh = 110;
constexpr int kLineSpacingStep = 8, kLineSpacingLow = 92, kLineSpacingHigh = 180;
constexpr int kMarginStep = 24, kMarginLow = 24, kMarginHigh = 144;
constexpr int kMarginNarrowBelow = 41, kMarginWideFrom = 96;

constexpr int kFontListMax = 30;
constexpr const char* kFontListPath = "/tmp/fv-fonts.txt";
constexpr const char* kFontChoicePath = "/mnt/us/fv/state/font.txt";
constexpr const char* kBuiltInFontItem = "Source Serif (built in)";

// Row height (112 on screens at least 1200 high, else 100) and the panel's top.
int text_options_row_height(int height);
int text_options_top(int height);

// What a tap at x does on a stepped row: 0 nothing (the label area, x <=
// width - 306), +1 the "+" button (x > width - 174), else -1.
int text_options_step_at(int x, int width);
// value stepped by dir x step within [low, high]; a value already outside
// the bounds (a text size of 28 from the reading options) never moves away
// from them.
int text_options_stepped(int value, int dir, int step, int low, int high);
// The "Text size" number: (size - 32) / 6 + 1, rounded down.
int text_size_step_number(int size);
// The value a row shows for the settings in force ("5", "Source Serif",
// "108%", "Normal", "Light").
char* text_options_value_text(char* out, size_t capacity, int row);

// Draw the panel over what is on screen, without presenting.
void text_options_draw();
// Apply one step (dir +1 or -1) to a stepped row and run the common end.
void text_options_apply_step(int row, int dir);
// The "Theme" row: Light and Dark swap, the next present is full.
void text_options_toggle_theme();
// The Font menu; returns after the choice (or Back) has been applied.
void text_options_font_menu();

// Returns when the user taps above the panel.
void reader_text_options_panel();
