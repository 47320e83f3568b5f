// The steps of one pagination pass (layout_paginate), each a function over
// the pass's record so that tests can drive one step at a time. The record
// holds the quantities fixed by the settings in force, where the pass stands
// in the word stream and on the page, and the line being made; the steps
// append to layout() and move the record on. Application thread only.
#pragma once
#include <cstdint>

#include "reader/hyphen.h"
#include "reader/layout.h"

struct Word;

struct LayoutPass {
  // Fixed for the whole pass; lengths in pixels, all 32-bit floats so that a
  // saved pagination reproduces the same numbers.
  const Word* words;
  uint64_t count;  // 0: nothing to lay out
  int hyph;        // hyph_load_patterns' answer; kHyphNone hyphenates nothing
  int size;        // the font size
  float text_w;
  float bottom;  // a line whose baseline lies past this goes to the next page
  float top;     // first baseline of a page
  float advance_text;
  float advance_heading;
  float paragraph_gap;
  float image_gap;
  float space;  // width of " " in the regular style

  // Where the pass stands.
  float y;         // the next line's baseline, or the next image's top
  uint64_t i;      // the next line's first word
  uint32_t carry;  // byte in word i where the next line starts (after a split)

  // The text line being made from word i.
  bool heading;
  float advance;
  float indent;   // the line's indent (layout_line_indent)
  float opening;  // the first piece's width, indent included
  float width;    // what the line holds so far
  uint64_t gaps;
  uint64_t first_run_end;  // end of the run of words glued to the first
  uint64_t j;              // the line ends before word j, or inside it when split_len > 0
  bool overflow;           // the run at j did not fit after the others
  uint16_t split_len;      // bytes of word j before the line's "-"; 0 none

  // Scratch for the heads and tails measured, and hyphenation points.
  char piece[kLayoutPieceMax + 2];
  uint32_t points[kHyphLayoutPoints];
};

// Load the book language's patterns, empty layout() down to page start 0
// and fix the pass's quantities at font_size. kLayoutOk (count 0 when the
// book has no words) or kLayoutOutOfMemory.
int layout_pass_begin(LayoutPass* p, uint32_t font_size);

// The image word at i on a line of its own, on a new page when it does not
// fit below the lines already there; skipped when it cannot be sized or
// would be drawn no height. kLayoutOk or kLayoutOutOfMemory.
int layout_pass_image(LayoutPass* p);

// One text line from word i (byte carry): the steps below in order.
// kLayoutOk or kLayoutOutOfMemory.
int layout_pass_text_line(LayoutPass* p);

// Before the line: a chapter start opens a page, a paragraph start leaves
// its gap, and a page with no room left for the line is left (sets heading
// and advance). kLayoutOk or kLayoutOutOfMemory.
int layout_pass_line_start(LayoutPass* p);
// Measure the line's first piece: word i whole, or its tail from carry
// (sets indent, opening and width).
void layout_pass_opening(LayoutPass* p);
// Where the first piece, too wide for the column, is cut so that its head
// fits; 0 when it stands whole.
uint32_t layout_pass_piece_cut(LayoutPass* p);
// The head of word i from carry to cut alone on a line; the next line starts
// at cut. kLayoutOk or kLayoutOutOfMemory.
int layout_pass_piece_line(LayoutPass* p, uint32_t cut);
// Add the runs of words after the first while they fit (sets gaps,
// first_run_end, j and overflow).
void layout_pass_fill(LayoutPass* p);
// The longest hyphenated head that fits: the words of the run from `from`
// whole, then the head of one of them, after `base` pixels of line. True
// with j, split_len and width set when one was found.
bool layout_pass_split_run(LayoutPass* p, uint64_t from, float base);
// Break the line inside a word at a hyphenation point: the line's own run
// when it is too wide alone, else the run that did not fit.
void layout_pass_hyphenate(LayoutPass* p);
// The line's own run still too wide: cut it where the line is full.
void layout_pass_cut_run(LayoutPass* p);
// Append the line made, and move on to the word (and byte) after it.
// kLayoutOk or kLayoutOutOfMemory.
int layout_pass_end_line(LayoutPass* p);
