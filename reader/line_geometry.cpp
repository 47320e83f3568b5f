// The line walker. See line_geometry.h.
#include "reader/line_geometry.h"

#include <cmath>
#include <cstring>

#include "book/book.h"
#include "display/text.h"
#include "platform/text.h"

float line_space_width(int size) { return text_width(" ", kStyleRegular, size); }

// A justified line reaches the right margin unless a gap would have to grow
// past four spaces; then it keeps that gap and ends short, as a line of two
// long words would otherwise read as two columns.
constexpr float kJustifyMaxStretchSpaces = 3.0f;

float line_extra(const LayoutLine& line, float space) {
  if (!line.justify) return 0.0f;
  float cap = kJustifyMaxStretchSpaces * space;
  float q = (layout_text_width() - line.width) / static_cast<float>(line.gap_count);
  if (std::isnan(q)) return cap;
  // A line wider than the column (one saved by an older build) is never
  // squeezed: its gaps stay at least one plain space.
  if (q < 0) return 0.0f;
  return q < cap ? q : cap;
}

bool line_is_image(const LayoutLine& line) {
  if (line.first_word >= book_word_count()) return false;
  return book_words()[line.first_word].style == kWordImage;
}

void line_walk_begin(LineWalker* w, const LayoutLine& line) {
  w->line = &line;
  w->next_word = line.first_word;
  w->size = static_cast<int>(layout().params.font_size);
  w->space = line_space_width(w->size);
  w->extra = line_extra(line, w->space);
  w->x = static_cast<float>(layout().params.margin);
  if (line.first_word < book_word_count())
    w->x += layout_line_indent(book_words(), line.first_word, line.first_offset, w->space);
}

bool line_walk_next(LineWalker* w, LinePiece* piece) {
  const LayoutLine& line = *w->line;
  uint64_t k = w->next_word;
  uint64_t end = line.end_word < book_word_count() ? line.end_word : book_word_count();
  if (k >= end) return false;
  const Word& word = book_words()[k];
  const char* text = word.text ? word.text : "";
  size_t len = std::strlen(text);
  size_t start = 0;
  bool first = k == line.first_word;
  if (first && line.first_offset > 0) start = line.first_offset < len ? line.first_offset : len;
  bool split = k + 1 == line.end_word && line.split_len > 0;
  size_t stop = len;
  if (split && line.split_len < len) stop = line.split_len;
  if (stop < start) stop = start;
  // A split head keeps as many bytes as pagination measured before its "-".
  size_t n = text_utf8_cut(text + start, stop - start, kLinePieceMax);
  std::memcpy(w->buffer, text + start, n);
  if (split && layout_cut_takes_hyphen(word, stop)) w->buffer[n++] = '-';
  w->buffer[n] = '\0';

  piece->word = k;
  piece->text = w->buffer;
  piece->length = n;
  piece->style = static_cast<int>(word.style);
  piece->x = w->x;
  piece->width = text_width(w->buffer, piece->style, w->size);
  piece->first = first;

  w->x += piece->width;
  w->next_word = k + 1;
  if (k + 1 < end) {
    const Word& next = book_words()[k + 1];
    w->x += layout_gap_before(next, w->space) + (next.no_space_before ? 0.0f : w->extra);
  }
  return true;
}
