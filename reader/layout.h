// Line and page layout of the open book's word stream: greedy line filling
// with hyphenation of the word that does not fit, justification marks, and
// images fitted to the page. The one process-wide Layout is what drawing,
// hit tests, the footer, the saved pagination and progress read; it stays
// valid until the next pagination or load. Application thread only.
#pragma once
#include <cstddef>
#include <cstdint>

// The text settings a pagination was made with.
struct LayoutParams {
  uint32_t font_size;    // px
  uint32_t margin;       // px, left and right
  int32_t line_spacing;  // percent of the font size
  uint8_t left_align;    // 1 ragged right, 0 justified
};

// One laid-out line. A text line's y is its baseline; an image line holds
// exactly one image word, y is the image's top and width its drawn width.
struct LayoutLine {
  uint64_t first_word;
  uint64_t end_word;  // exclusive; includes a split last word whose head ends the line
  uint64_t gap_count;  // stretchable gaps between words
  float y;
  float width;  // natural width, spaces included
  uint16_t first_offset;  // byte in first_word where the line starts (after a split)
  uint16_t split_len;     // bytes of the last word shown before a "-"; 0 the whole word
  uint8_t justify;        // 1: spread to the full text width
};

struct Layout {
  LayoutLine* lines;
  uint64_t line_count;
  uint64_t line_capacity;
  uint64_t* page_starts;  // line index of each page's first line; entry 0 is 0
  uint64_t page_count;
  uint64_t page_capacity;
  LayoutParams params;
  uint8_t dirty;        // a fresh pagination not yet written to the saved file
};

// Raised whenever the way words become lines changes (the line-breaking
// rules here, or the breaks and marks the book core puts on words), so that
// paginations saved by an earlier build are made afresh rather than shown.
constexpr uint32_t kLayoutRulesRevision = 7;

// Whether a word cut after its first n bytes shows a "-" after the head: not
// when the head already ends in a dash or a slash, nor between characters of
// a script written without spaces (Han, kana, Hangul).
bool layout_head_takes_hyphen(const char* text, size_t n);

struct Word;
// layout_head_takes_hyphen for a word of the book: code (pre) is cut without
// a mark, so it reads as written.
bool layout_cut_takes_hyphen(const Word& w, size_t n);
// The gap before a word that is not first on its line: one space (the
// fixed cell gap before a later cell of a table row, nothing before a glued
// word), then the space widths kept before it (Word.indent). Only the one
// space of a word that is not glued may break the line or be spread.
float layout_gap_before(const Word& w, float space);
constexpr float kLayoutCellGapSpaces = 2.0f;
// Where a line's text starts right of the margin, in space widths (at most
// half the column): those kept before the line's first word when the line
// starts with it whole; for a line of pre text that goes on after a wrap,
// the indent of its source line, so code does not read as dedented; else 0.
// words is the book's word stream, first the line's first word.
float layout_line_indent(const Word* words, uint64_t first, uint32_t first_offset, float space);
// How far back a wrapped pre line looks for the start of its source line;
// one longer than that continues at the margin.
constexpr uint64_t kLayoutIndentLookBack = 1024;

constexpr int kLayoutOk = 0;
constexpr int kLayoutOutOfMemory = -1;
constexpr int kLayoutPieceMax = 258;  // bytes of a split word's head or tail that are measured

// Geometry of the page, in pixels from the screen's top.
constexpr int kLayoutTopBase = 72;      // first baseline = this + font size
constexpr int kLayoutBottomSpace = 92;  // the bottom bound is the screen height minus this
constexpr int kLayoutImageSpare = 300;  // images are at most the screen height minus this
constexpr float kLayoutImageMaxScale = 1.6f;

Layout& layout();

// Text column width: screen width - 2 x margin.
float layout_text_width();

// The scale of a w x h image word (both above 0): the smaller of the text
// width / w and (screen height - kLayoutImageSpare) / h, at most
// kLayoutImageMaxScale. Pagination and drawing both use it, so an image is
// drawn at the size it was laid out with.
float layout_image_scale(int32_t w, int32_t h);

// Paginate the open book at font_size (margin, line spacing and alignment
// from layout().params). kLayoutOk, or kLayoutOutOfMemory when an array
// cannot grow; the lines and page starts made so far then stay. Leaves the
// dirty flag to the caller. Its steps are in reader/layout_steps.h.
int layout_paginate(uint32_t font_size);

// Make room for count lines / page starts; kLayoutOk or kLayoutOutOfMemory.
int layout_reserve_lines(uint64_t count);
int layout_reserve_pages(uint64_t count);

// Release both arrays (the command-line modes, just before the end).
void layout_free();

// Test hook: growth of the line array fails once it would hold more than
// max_lines entries (0 lifts the limit).
void layout_limit_lines_for_test(uint64_t max_lines);
