// The rectangle note of a highlight on a PDF page: "@r" x0 "," y0 "," x1
// "," y1 "|" text, the corners in page coordinates (tenths of a point, as
// the fixed-layout view maps them) and the selected text after the bar.
// A PDF page has no word stream, so the note carries what a text highlight
// finds in its words.
#pragma once
#include <cstddef>
#include <cstdint>

struct HighlightRect {
  int32_t x0, y0, x1, y1;
  uint8_t valid;
};

// Fill out from a note of length bytes; all zero with valid 0 when the note
// is not a rectangle note. The text is what follows the first "|".
void highlight_rect_parse(HighlightRect* out, const char* note, size_t length);
