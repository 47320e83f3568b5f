// Where each word of a laid-out text line stands on the screen. The page
// renderer, links, hit tests and the selection all walk lines with this one
// walker, so a word is found exactly where it was drawn: pieces measured in
// their style at the full text size, the split head with its "-", one space
// plus the justification stretch before every word that is not glued (two
// before a table row's later cell), the space widths kept before a word
// (no-break spaces, pre spaces) added to its gap, and the line's indent
// before its first.
#pragma once
#include <cstddef>
#include <cstdint>

#include "reader/layout.h"

constexpr size_t kLinePieceMax = 258;  // bytes of a piece's text, before a split head's "-"

struct LinePiece {
  uint64_t word;
  const char* text;  // the piece (valid until the next step of the walk)
  size_t length;
  int style;         // the word's style
  float x;           // left edge
  float width;       // at the full text size
  bool first;        // the line's first word
};

struct LineWalker {
  const LayoutLine* line;
  uint64_t next_word;
  float x;
  float space;  // width of " " in style 0
  float extra;  // justification stretch per gap
  int size;
  char buffer[kLinePieceMax + 2];
};

// Width of " " in style 0 at the layout's text size.
float line_space_width(int size);
// The stretch added to each gap of a justified line (0 otherwise).
float line_extra(const LayoutLine& line, float space);
// The line holds one image word (and nothing else).
bool line_is_image(const LayoutLine& line);
void line_walk_begin(LineWalker* walker, const LayoutLine& line);
// The next piece of the line; false after the last.
bool line_walk_next(LineWalker* walker, LinePiece* piece);
