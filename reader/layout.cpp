// One pass over the word stream. Words come measured and hyphenated from
// reader/word_measure (each distinct word measured once per pagination and
// hyphenated once per book); only a split word's heads and tails are
// measured here, once per head tried. All
// geometry is in 32-bit floats so that a saved pagination reproduces the
// same numbers. The arrays grow by half their size plus a constant and never
// shrink; a failed growth ends the pagination with what was made so far.
#include "reader/layout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "book/book.h"
#include "book/images.h"
#include "display/framebuffer.h"
#include "display/text.h"
#include "platform/text.h"
#include "reader/hyphen.h"
#include "reader/layout_steps.h"
#include "reader/word_measure.h"

namespace {

Layout g_layout = {nullptr, 0, 0, nullptr, 0, 0, {0, 0, 100, 0}, 0};
uint64_t g_line_limit = 0;  // test hook; 0 means none

bool page_has_lines() { return g_layout.line_count > g_layout.page_starts[g_layout.page_count - 1]; }

int push_page_start(uint64_t line) {
  if (layout_reserve_pages(g_layout.page_count + 1) != kLayoutOk) return kLayoutOutOfMemory;
  g_layout.page_starts[g_layout.page_count++] = line;
  return kLayoutOk;
}

int push_line(const LayoutLine& line) {
  if (layout_reserve_lines(g_layout.line_count + 1) != kLayoutOk) return kLayoutOutOfMemory;
  g_layout.lines[g_layout.line_count++] = line;
  return kLayoutOk;
}

bool is_heading(const Word& w) { return w.style == kWordHeading; }

// The code point of the UTF-8 sequence at s (0 for a malformed one).
uint32_t code_point_at(const unsigned char* s) {
  int len = text_utf8_sequence_len(s[0]);
  if (len == 1) return s[0];
  uint32_t c = s[0] & (0x3F >> (len - 1));
  for (int i = 1; i < len; i++) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    c = c << 6 | (s[i] & 0x3F);
  }
  return c;
}

// Closing marks of CJK text that never open a line: the cut moves back a
// character instead.
bool closes_cjk(const char* at) {
  switch (code_point_at(reinterpret_cast<const unsigned char*>(at))) {
    case 0x3001: case 0x3002: case 0x3009: case 0x300B: case 0x300D: case 0x300F: case 0x3011:
    case 0xFF09: case 0xFF0C: case 0xFF0E: case 0xFF01: case 0xFF1F: case 0xFF1A: case 0xFF1B:
      return true;
    default:
      return false;
  }
}

// A combining mark at `at`: a line never starts with one, as it belongs
// over the character before it.
bool starts_mark(const char* at) {
  return text_is_combining_mark(code_point_at(reinterpret_cast<const unsigned char*>(at)));
}

// Where a piece too wide for the column (a long link, a run of text without
// spaces, the tail of a split word) is cut so that none of it runs off the
// page: the longest head of whole characters from byte `from` that fits,
// moved back to just after a dash or slash, else to a hyphenation point, when
// that keeps at least half of it. At least one character goes on each line.
// 0: the piece is a single character, or the cut would lie past the 64 KiB
// that a line's offsets can name; the piece then stands whole.
uint32_t long_word_cut(uint64_t k, const Word& w, uint32_t from, int size, float text_w, char* piece,
                       uint32_t* points) {
  const char* text = w.text + from;
  const size_t len = strnlen(text, kLayoutPieceMax + 1);  // enough to know the longest head
  const int style = static_cast<int>(w.style);
  // Inside a character as the text renderer reads it: a continuation byte
  // that a lead byte before it claims. A stray one is a character of its own
  // (Latin-1), and a line may end before it.
  auto continuation = [&](size_t n) {
    if ((static_cast<unsigned char>(text[n]) & 0xC0) != 0x80) return false;
    for (size_t back = 1; back <= 3 && back <= n; back++) {
      unsigned char b = static_cast<unsigned char>(text[n - back]);
      if ((b & 0xC0) != 0x80) return text_utf8_sequence_len(b) > static_cast<int>(back);
    }
    return false;
  };
  auto boundary = [&](size_t n) {
    while (n > 0 && continuation(n)) n--;
    return n;
  };
  auto fits = [&](size_t n) {
    std::memcpy(piece, text, n);
    size_t m = n;
    if (!w.preformatted && layout_head_takes_hyphen(text, n)) piece[m++] = '-';
    piece[m] = '\0';
    return text_width(piece, style, size) <= text_w;
  };
  size_t lo = 1;  // one whole character, with its marks
  while (lo < len && (continuation(lo) || starts_mark(text + lo))) lo++;
  const size_t least = lo;
  size_t hi = boundary(std::min(len - 1, static_cast<size_t>(kLayoutPieceMax)));
  if (lo >= len || hi < lo) return 0;
  // Widths grow with the head: find the longest one that fits by halving.
  size_t best = lo;
  while (lo <= hi) {
    size_t mid = boundary(lo + (hi - lo) / 2);
    if (mid < lo) mid = lo;
    if (fits(mid)) {
      best = mid;
      lo = mid + 1;
      while (lo < len && continuation(lo)) lo++;
    } else {
      if (mid <= best) break;
      hi = boundary(mid - 1);
    }
  }
  for (size_t n = best; 2 * n >= best && n > 0 && !w.preformatted; n--) {
    if (!continuation(n) && !layout_head_takes_hyphen(text, n) && !closes_cjk(text + n) && !starts_mark(text + n))
      return static_cast<uint32_t>(from + n);
  }
  // Code is never hyphenated: it is cut where the line is full.
  int n = w.preformatted ? 0 : word_measure_points(k, points, kHyphLayoutPoints);
  for (int m = n - 1; m >= 0; m--) {
    if (points[m] <= from || points[m] - from > best || starts_mark(w.text + points[m])) continue;
    if (2 * (points[m] - from) >= best) best = points[m] - from;
    break;
  }
  while (best > least && starts_mark(text + best)) best = boundary(best - 1);
  if (best < least) best = least;
  uint64_t cut = from + best;
  return cut > UINT16_MAX ? 0 : static_cast<uint32_t>(cut);
}

}  // namespace

Layout& layout() { return g_layout; }

namespace {

// Scripts written without spaces between words, where a line may end
// between any two characters and no hyphen marks the break: Han, kana,
// Hangul, Yi and the full-width forms and punctuation that go with them.
bool breaks_without_hyphen(uint32_t c) {
  return (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFD);
}

}  // namespace

bool layout_head_takes_hyphen(const char* text, size_t n) {
  if (n == 0) return true;
  if (text[n - 1] == '-' || text[n - 1] == '/') return false;
  if (static_cast<unsigned char>(text[n - 1]) >= 0x80) {
    size_t last = n - 1;
    while (last > 0 && (static_cast<unsigned char>(text[last]) & 0xC0) == 0x80) last--;
    const auto* u = reinterpret_cast<const unsigned char*>(text);
    if (breaks_without_hyphen(code_point_at(u + last)) || breaks_without_hyphen(code_point_at(u + n))) return false;
  }
  if (n < 3 || static_cast<unsigned char>(text[n - 3]) != 0xE2 || static_cast<unsigned char>(text[n - 2]) != 0x80)
    return true;
  unsigned char c = static_cast<unsigned char>(text[n - 1]);
  return !(c == 0x90 || c == 0x91 || c == 0x93 || c == 0x94);  // U+2010, U+2011, en and em dash
}

bool layout_cut_takes_hyphen(const Word& w, size_t n) {
  return !w.preformatted && layout_head_takes_hyphen(w.text, n);
}

float layout_gap_before(const Word& w, float space) {
  float gap = w.no_space_before ? 0.0f : w.table_cell == kTableCellStart ? kLayoutCellGapSpaces * space : space;
  return w.indent ? gap + static_cast<float>(w.indent) * space : gap;
}

float layout_line_indent(const Word* words, uint64_t first, uint32_t first_offset, float space) {
  const Word& w = words[first];
  if (w.style == kWordImage) return 0.0f;
  uint32_t spaces = 0;
  if (w.preformatted && (first_offset != 0 || w.break_before == kBreakNone)) {
    for (uint64_t k = first, back = 0; back < kLayoutIndentLookBack && words[k].preformatted; k--, back++) {
      if (words[k].break_before != kBreakNone) {
        spaces = words[k].indent;
        break;
      }
      if (k == 0) break;
    }
  } else if (first_offset == 0) {
    spaces = w.indent;
  }
  if (spaces == 0) return 0.0f;
  float indent = static_cast<float>(spaces) * space;
  float most = 0.5f * layout_text_width();
  return indent < most ? indent : most;
}

float layout_text_width() {
  return static_cast<float>(screen_width()) - 2.0f * static_cast<float>(g_layout.params.margin);
}

float layout_image_scale(int32_t w, int32_t h) {
  const float max_h = static_cast<float>(screen_height() - kLayoutImageSpare);
  // fmin takes the height's quotient when the width's is not a number.
  float scale = std::fmin(layout_text_width() / static_cast<float>(w), max_h / static_cast<float>(h));
  return scale > kLayoutImageMaxScale ? kLayoutImageMaxScale : scale;
}

void layout_limit_lines_for_test(uint64_t max_lines) { g_line_limit = max_lines; }

namespace {

// Room for count items in a table grown by half again (plus slack) at a time.
template <typename T>
int reserve(T** items, uint64_t* capacity, uint64_t count, uint64_t slack) {
  if (count <= *capacity) return kLayoutOk;
  uint64_t grown_capacity = count + count / 2 + slack;
  void* grown = std::realloc(*items, grown_capacity * sizeof(T));
  if (!grown) return kLayoutOutOfMemory;
  *items = static_cast<T*>(grown);
  *capacity = grown_capacity;
  return kLayoutOk;
}

}  // namespace

int layout_reserve_lines(uint64_t count) {
  if (g_line_limit && count > g_line_limit) return kLayoutOutOfMemory;
  return reserve(&g_layout.lines, &g_layout.line_capacity, count, 3);
}

int layout_reserve_pages(uint64_t count) { return reserve(&g_layout.page_starts, &g_layout.page_capacity, count, 16); }

void layout_free() {
  std::free(g_layout.lines);
  std::free(g_layout.page_starts);
  g_layout.lines = nullptr;
  g_layout.page_starts = nullptr;
  g_layout.line_count = g_layout.line_capacity = 0;
  g_layout.page_count = g_layout.page_capacity = 0;
}

namespace {

// Words glued to each other (no space between, as across a tag: a quote
// mark and a bold word, a link and its bracket) form a run that moves as
// one: the line that opens with a run keeps all of it, a later run that
// does not fit goes to the next line.
bool joins(const LayoutPass& p, uint64_t k) {
  const Word& w = p.words[k];
  return w.break_before == kBreakNone && w.style != kWordImage && is_heading(w) == p.heading;
}

bool glued(const LayoutPass& p, uint64_t k) { return k < p.count && joins(p, k) && p.words[k].no_space_before; }

// layout_gap_before of the first word of a run, which is never glued: the
// fill asks it of nearly every word.
inline float run_gap(const LayoutPass& p, const Word& w) {
  const float gap = w.table_cell == kTableCellStart ? kLayoutCellGapSpaces * p.space : p.space;
  return w.indent ? gap + static_cast<float>(w.indent) * p.space : gap;
}

// What a glued word adds to its run: its width and the spaces kept before
// it (layout_gap_before of a glued word).
inline float glued_width(const LayoutPass& p, uint64_t k) {
  const uint8_t kept = p.words[k].indent;
  const float width = word_measure_width(k);
  return kept ? static_cast<float>(kept) * p.space + width : width;
}

// Leave the page for a fresh one.
int new_page(LayoutPass* p) {
  if (push_page_start(g_layout.line_count) != kLayoutOk) return kLayoutOutOfMemory;
  p->y = p->top;
  return kLayoutOk;
}

// Width of the head of w from byte `from` to `cut`, with its "-" when it
// takes one, measured in the pass's piece buffer.
float head_width(LayoutPass* p, const Word& w, uint32_t from, uint32_t cut) {
  size_t m = cut - from;
  std::memcpy(p->piece, w.text + from, m);
  if (layout_cut_takes_hyphen(w, cut)) p->piece[m++] = '-';
  p->piece[m] = '\0';
  return text_width(p->piece, static_cast<int>(w.style), p->size);
}

}  // namespace

int layout_pass_begin(LayoutPass* p, uint32_t font_size) {
  *p = LayoutPass{};
  p->hyph = hyph_load_patterns(book_language());
  g_layout.line_count = 0;
  g_layout.page_count = 0;
  g_layout.params.font_size = font_size;
  if (push_page_start(0) != kLayoutOk) return kLayoutOutOfMemory;

  p->words = book_words();
  p->count = p->words ? book_word_count() : 0;
  if (p->count == 0) return kLayoutOk;

  p->size = static_cast<int>(font_size);
  const float fsize = static_cast<float>(font_size);
  p->text_w = layout_text_width();
  p->bottom = static_cast<float>(screen_height() - kLayoutBottomSpace);
  p->top = static_cast<float>(kLayoutTopBase) + fsize;
  p->advance_text = static_cast<float>(g_layout.params.line_spacing) / 100.0f * fsize;
  p->advance_heading = 1.35f * p->advance_text;
  p->paragraph_gap = 0.48f * fsize;
  p->image_gap = 0.6f * fsize;
  p->space = text_width(" ", kStyleRegular, p->size);
  word_measure_begin(p->size);
  p->y = p->top;
  return kLayoutOk;
}

int layout_pass_image(LayoutPass* p) {
  const uint64_t i = p->i++;
  int32_t w = 0, h = 0;
  if (!image_word_size(i, &w, &h)) return kLayoutOk;
  float scale = layout_image_scale(w, h);
  float drawn_h = static_cast<float>(h) * scale;
  if (!(drawn_h > 0)) return kLayoutOk;
  if (p->y + drawn_h > p->bottom && page_has_lines() && new_page(p) != kLayoutOk) return kLayoutOutOfMemory;
  LayoutLine line = {i, i + 1, 0, p->y, scale * static_cast<float>(w), 0, 0, 0};
  if (push_line(line) != kLayoutOk) return kLayoutOutOfMemory;
  p->y += drawn_h + p->image_gap;
  p->carry = 0;
  return kLayoutOk;
}

int layout_pass_line_start(LayoutPass* p) {
  const Word& first = p->words[p->i];
  p->heading = is_heading(first);
  if (p->carry == 0) {
    if (first.break_before == kBreakChapter && page_has_lines()) {
      if (new_page(p) != kLayoutOk) return kLayoutOutOfMemory;
    } else if ((first.break_before == kBreakParagraph || first.break_before == kBreakChapter) && p->y > p->top) {
      p->y += p->paragraph_gap;
    }
  }
  p->advance = p->heading ? p->advance_heading : p->advance_text;
  // Only a page that already has lines is left: a line too tall for an
  // empty page goes on it anyway instead of making pages without lines.
  if (p->y + 0.35f * p->advance > p->bottom && page_has_lines() && new_page(p) != kLayoutOk) return kLayoutOutOfMemory;
  return kLayoutOk;
}

void layout_pass_opening(LayoutPass* p) {
  const Word& first = p->words[p->i];
  float width;
  if (p->carry > 0) {
    // Cut as the line walker cuts it, so the tail is drawn as wide as measured.
    // Only as much of the rest as a piece can hold is looked at: a word of
    // megabytes cut over thousands of lines is not scanned again per line.
    const char* rest = first.text + p->carry;
    text_copy_z(p->piece, kLayoutPieceMax + 1, std::string_view(rest, strnlen(rest, kLayoutPieceMax + 1)));
    width = text_width(p->piece, static_cast<int>(first.style), p->size);
  } else {
    width = word_measure_width(p->i);
  }
  // Most lines start with a word that keeps no spaces and is not code.
  p->indent = first.indent == 0 && !first.preformatted ? 0.0f : layout_line_indent(p->words, p->i, p->carry, p->space);
  p->width = width + p->indent;
  p->opening = p->width;
}

uint32_t layout_pass_piece_cut(LayoutPass* p) {
  return long_word_cut(p->i, p->words[p->i], p->carry, p->size, p->text_w - p->indent, p->piece, p->points);
}

int layout_pass_piece_line(LayoutPass* p, uint32_t cut) {
  float head_w = p->indent + head_width(p, p->words[p->i], p->carry, cut);
  LayoutLine line = {p->i, p->i + 1, 0, p->y, head_w, static_cast<uint16_t>(p->carry), static_cast<uint16_t>(cut), 0};
  if (push_line(line) != kLayoutOk) return kLayoutOutOfMemory;
  p->y += p->advance;
  p->carry = cut;
  return kLayoutOk;
}

void layout_pass_fill(LayoutPass* p) {
  p->gaps = 0;
  p->overflow = false;
  p->split_len = 0;
  uint64_t j = p->i + 1;
  for (; glued(*p, j); j++) p->width += glued_width(*p, j);
  p->first_run_end = j;
  while (j < p->count && joins(*p, j)) {
    float run = word_measure_width(j);
    uint64_t run_end = j + 1;
    for (; glued(*p, run_end); run_end++) run += glued_width(*p, run_end);
    const float gap = run_gap(*p, p->words[j]);
    if (p->width + gap + run > p->text_w) {
      p->overflow = true;
      break;
    }
    p->width += gap + run;
    p->gaps++;
    j = run_end;
  }
  p->j = j;
}

bool layout_pass_split_run(LayoutPass* p, uint64_t from, float base) {
  float prefix = base;
  for (uint64_t k = from; k < p->count && (k == from || glued(*p, k)) && prefix < p->text_w; k++) {
    const Word& w = p->words[k];
    if (k > from) prefix += layout_gap_before(w, p->space);
    int n = w.preformatted ? 0 : word_measure_points(k, p->points, kHyphLayoutPoints);
    for (int m = n - 1; m >= 0; m--) {
      uint32_t point = p->points[m];
      // A head longer than the measured piece would be drawn wider than measured.
      if (point == 0 || point > static_cast<uint32_t>(kLayoutPieceMax) || starts_mark(w.text + point)) continue;
      float head_w = head_width(p, w, 0, point);
      if (prefix + head_w <= p->text_w) {
        p->j = k;
        p->split_len = static_cast<uint16_t>(point);
        p->width = prefix + head_w;
        break;
      }
    }
    prefix += word_measure_width(k);
  }
  return p->split_len > 0;
}

void layout_pass_hyphenate(LayoutPass* p) {
  if (p->hyph == kHyphNone || p->heading) return;
  if (p->first_run_end > p->i + 1 && p->gaps == 0 && p->width > p->text_w) {
    // The line's own run is too wide alone: break it inside one of its
    // later words rather than let it run off the page.
    layout_pass_split_run(p, p->i + 1, p->opening + layout_gap_before(p->words[p->i + 1], p->space));
  } else if (p->overflow && layout_pass_split_run(p, p->j, p->width + layout_gap_before(p->words[p->j], p->space))) {
    p->gaps++;
  }
}

void layout_pass_cut_run(LayoutPass* p) {
  if (!(p->split_len == 0 && p->width > p->text_w && p->first_run_end > p->i + 1)) return;
  // No hyphenation point helps (as in a link made of several glued words):
  // cut the run where the line is full, inside the word that passes the
  // margin when a head of it fits, else before that word.
  float prefix = p->opening;
  uint64_t k = p->i + 1;
  for (; k + 1 < p->first_run_end; k++) {
    float next = layout_gap_before(p->words[k], p->space) + word_measure_width(k);
    if (prefix + next > p->text_w) break;
    prefix += next;
  }
  p->j = k;
  p->width = prefix;
  const Word& w = p->words[k];
  const float at = prefix + layout_gap_before(w, p->space);
  if (uint32_t cut = long_word_cut(k, w, 0, p->size, p->text_w - at, p->piece, p->points)) {
    float head_w = head_width(p, w, 0, cut);
    if (at + head_w <= p->text_w) {
      p->split_len = static_cast<uint16_t>(cut);
      p->width = at + head_w;
    }
  }
}

int layout_pass_end_line(LayoutPass* p) {
  const Word& first = p->words[p->i];
  const uint64_t j = p->j;
  LayoutLine line;
  line.first_word = p->i;
  line.end_word = p->split_len ? j + 1 : j;
  line.gap_count = p->gaps;
  line.y = p->y;
  line.width = p->width;
  line.first_offset = static_cast<uint16_t>(p->carry);
  line.split_len = p->split_len;
  line.justify = p->gaps > 0 && !g_layout.params.left_align && !p->heading && !first.preformatted &&
                 !first.table_cell && (p->split_len > 0 || (j < p->count && p->words[j].break_before == kBreakNone));
  if (push_line(line) != kLayoutOk) return kLayoutOutOfMemory;
  p->y += p->advance;
  p->carry = p->split_len;
  p->i = j;
  return kLayoutOk;
}

int layout_pass_text_line(LayoutPass* p) {
  if (layout_pass_line_start(p) != kLayoutOk) return kLayoutOutOfMemory;
  layout_pass_opening(p);
  if (p->opening > p->text_w) {
    if (uint32_t cut = layout_pass_piece_cut(p)) return layout_pass_piece_line(p, cut);
  }
  layout_pass_fill(p);
  layout_pass_hyphenate(p);
  layout_pass_cut_run(p);
  return layout_pass_end_line(p);
}

int layout_paginate(uint32_t font_size) {
  LayoutPass pass;
  if (layout_pass_begin(&pass, font_size) != kLayoutOk) return kLayoutOutOfMemory;
  while (pass.i < pass.count) {
    bool image = pass.words[pass.i].style == kWordImage;
    if ((image ? layout_pass_image(&pass) : layout_pass_text_line(&pass)) != kLayoutOk) return kLayoutOutOfMemory;
  }
  return kLayoutOk;
}
