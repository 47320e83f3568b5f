// The go-to-page dialog and the rectangle note of a highlight on a PDF page:
// "@r" x0 "," y0 "," x1 "," y1 "|" text, corners in tenths of a point.
#pragma once
#include <cstddef>
#include <cstdint>

struct HighlightRect {
  int32_t x0, y0, x1, y1;
  uint8_t valid;
};

// The rectangle of a note; all zero and not valid when it is not one.
HighlightRect highlight_rect_parse(const char* note, size_t length);
