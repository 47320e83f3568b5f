// Text drawn into a given width: word-wrapped paragraphs, one line fitted by
// stepping the size down and then cutting with "...", and the measuring
// helpers the widgets share. All of it draws in the UI faces.
#pragma once
#include <cstddef>

// A first baseline of this value only measures: nothing is drawn.
constexpr int kWrapMeasureOnly = -4000;
constexpr size_t kWrapLineMax = 498;  // bytes of one wrapped line
constexpr size_t kFittedTextMax = 1020;

// The UI face for a widget style: 2 gives the semibold face, anything else
// the regular UI face.
int ui_text_face(int style);

// Word-wrap text (spaces separate words) within max_width, one line every
// line_height pixels from first_baseline. Returns the baseline after the
// last drawn line (first_baseline when nothing was drawn).
int ui_draw_wrapped_text(const char* text, size_t length, int style, int size, int x, int first_baseline,
                         int max_width, int line_height);
// The same, but a line whose baseline would pass last_baseline is not drawn,
// nor any after it. Returns the baseline after the last drawn line.
int ui_draw_wrapped_text_within(const char* text, size_t length, int style, int size, int x, int first_baseline,
                                int max_width, int line_height, int last_baseline);
// Lines ui_draw_wrapped_text would draw.
int ui_wrapped_line_count(const char* text, size_t length, int style, int size, int max_width);

// One line: the size steps down by 1 (not below max(size, 40) - 10) while the
// text is too wide; then it is cut at character boundaries and ends in "...".
void ui_draw_text_fitted(const char* text, int style, int size, int x, int baseline, int max_width);

// The longest start of text that fits max_width in text style face at size,
// ending in "..." when cut (left without the dots when even "x..." cannot fit).
// Returns out (capacity bytes, NUL-terminated).
char* ui_text_cut_to_width(char* out, size_t capacity, const char* text, size_t length, int face, int size,
                           int max_width);
