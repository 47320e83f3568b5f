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
#include "reader/hyphen.h"
#include "reader/word_measure.h"
#include "ui/text.h"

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
  size_t lo = 1;  // one whole character
  while (lo < len && continuation(lo)) lo++;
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
    if (!continuation(n) && !layout_head_takes_hyphen(text, n) && !closes_cjk(text + n))
      return static_cast<uint32_t>(from + n);
  }
  // Code is never hyphenated: it is cut where the line is full.
  int n = w.preformatted ? 0 : word_measure_points(k, points, kHyphLayoutPoints);
  for (int m = n - 1; m >= 0; m--) {
    if (points[m] <= from || points[m] - from > best) continue;
    if (2 * (points[m] - from) >= best) best = points[m] - from;
    break;
  }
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
  return w.table_cell == kTableCellStart ? kLayoutCellGapSpaces * space : space;
}

float layout_line_indent(const Word& first, uint32_t first_offset, float space) {
  if (first_offset != 0 || !first.preformatted || first.indent == 0 || first.style == kWordImage) return 0.0f;
  float indent = static_cast<float>(first.indent) * space;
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

int layout_paginate(uint32_t font_size) {
  int hyph = hyph_load_patterns(book_language());
  Layout& lay = g_layout;
  lay.line_count = 0;
  lay.page_count = 0;
  lay.params.font_size = font_size;
  if (push_page_start(0) != kLayoutOk) return kLayoutOutOfMemory;

  const Word* words = book_words();
  const uint64_t count = words ? book_word_count() : 0;
  if (count == 0) return kLayoutOk;

  const int size = static_cast<int>(font_size);
  const float fsize = static_cast<float>(font_size);
  const float text_w = layout_text_width();
  const float bottom = static_cast<float>(screen_height() - kLayoutBottomSpace);
  const float top = static_cast<float>(kLayoutTopBase) + fsize;
  const float advance_text = static_cast<float>(lay.params.line_spacing) / 100.0f * fsize;
  const float advance_heading = 1.35f * advance_text;
  const float paragraph_gap = 0.48f * fsize;
  const float image_gap = 0.6f * fsize;
  const float space = text_width(" ", kStyleRegular, size);

  word_measure_begin(size);
  auto word_width = [](uint64_t k) { return word_measure_width(k); };

  float y = top;
  uint64_t i = 0;
  uint32_t carry = 0;  // byte in word i where the next line starts
  char piece[kLayoutPieceMax + 2];
  uint32_t points[kHyphLayoutPoints];

  while (i < count) {
    const Word& first = words[i];
    if (first.style == kWordImage) {
      int32_t w = 0, h = 0;
      if (!image_word_size(i, &w, &h)) {
        i++;
        continue;
      }
      float scale = layout_image_scale(w, h);
      float drawn_h = static_cast<float>(h) * scale;
      if (!(drawn_h > 0)) {
        i++;
        continue;
      }
      if (y + drawn_h > bottom && page_has_lines()) {
        if (push_page_start(lay.line_count) != kLayoutOk) return kLayoutOutOfMemory;
        y = top;
      }
      LayoutLine line = {i, i + 1, 0, y, scale * static_cast<float>(w), 0, 0, 0};
      if (push_line(line) != kLayoutOk) return kLayoutOutOfMemory;
      y += drawn_h + image_gap;
      i++;
      carry = 0;
      continue;
    }

    const bool heading = is_heading(first);
    if (carry == 0) {
      if (first.break_before == kBreakChapter && page_has_lines()) {
        if (push_page_start(lay.line_count) != kLayoutOk) return kLayoutOutOfMemory;
        y = top;
      } else if ((first.break_before == kBreakParagraph || first.break_before == kBreakChapter) && y > top) {
        y += paragraph_gap;
      }
    }
    const float advance = heading ? advance_heading : advance_text;
    // Only a page that already has lines is left: a line too tall for an
    // empty page goes on it anyway instead of making pages without lines.
    if (y + 0.35f * advance > bottom && page_has_lines()) {
      if (push_page_start(lay.line_count) != kLayoutOk) return kLayoutOutOfMemory;
      y = top;
    }

    float width;
    if (carry > 0) {
      // Cut as the line walker cuts it, so the tail is drawn as wide as measured.
      // Only as much of the rest as a piece can hold is looked at: a word of
      // megabytes cut over thousands of lines is not scanned again per line.
      const char* rest = first.text + carry;
      text_copy_z(piece, kLayoutPieceMax + 1, std::string_view(rest, strnlen(rest, kLayoutPieceMax + 1)));
      width = text_width(piece, static_cast<int>(first.style), size);
    } else {
      width = word_width(i);
    }
    const float indent = layout_line_indent(first, carry, space);
    width += indent;
    const float opening = width;
    if (opening > text_w) {
      if (uint32_t cut = long_word_cut(i, first, carry, size, text_w - indent, piece, points)) {
        size_t m = cut - carry;
        std::memcpy(piece, first.text + carry, m);
        if (layout_cut_takes_hyphen(first, cut)) piece[m++] = '-';
        piece[m] = '\0';
        float head_w = indent + text_width(piece, static_cast<int>(first.style), size);
        LayoutLine line = {i, i + 1, 0, y, head_w, static_cast<uint16_t>(carry), static_cast<uint16_t>(cut), 0};
        if (push_line(line) != kLayoutOk) return kLayoutOutOfMemory;
        y += advance;
        carry = cut;
        continue;
      }
    }
    uint64_t gaps = 0;
    // Words glued to each other (no space between, as across a tag: a quote
    // mark and a bold word, a link and its bracket) form a run that moves as
    // one: the line that opens with a run keeps all of it, a later run that
    // does not fit goes to the next line.
    auto joins = [&](uint64_t k) {
      const Word& w = words[k];
      return w.break_before == kBreakNone && w.style != kWordImage && is_heading(w) == heading;
    };
    auto glued = [&](uint64_t k) { return k < count && joins(k) && words[k].no_space_before; };
    uint64_t j = i + 1;
    while (glued(j)) width += word_width(j++);
    const uint64_t first_run_end = j;
    bool overflow = false;
    while (j < count && joins(j)) {
      float run = word_width(j);
      uint64_t run_end = j + 1;
      while (glued(run_end)) run += word_width(run_end++);
      const float gap = layout_gap_before(words[j], space);
      if (width + gap + run > text_w) {
        overflow = true;
        break;
      }
      width += gap + run;
      gaps++;
      j = run_end;
    }

    // The longest hyphen head that fits: the words of the run from `from`
    // whole, then the head of one of them, after `base` pixels of line.
    uint16_t split_len = 0;
    auto split_run = [&](uint64_t from, float base) {
      float prefix = base;
      for (uint64_t k = from; k < count && (k == from || glued(k)) && prefix < text_w; k++) {
        int n = words[k].preformatted ? 0 : word_measure_points(k, points, kHyphLayoutPoints);
        for (int m = n - 1; m >= 0; m--) {
          uint32_t p = points[m];
          // A head longer than the measured piece would be drawn wider than measured.
          if (p == 0 || p > static_cast<uint32_t>(kLayoutPieceMax)) continue;
          std::memcpy(piece, words[k].text, p);
          size_t len = p;
          if (layout_cut_takes_hyphen(words[k], p)) piece[len++] = '-';
          piece[len] = '\0';
          float head_w = text_width(piece, static_cast<int>(words[k].style), size);
          if (prefix + head_w <= text_w) {
            j = k;
            split_len = static_cast<uint16_t>(p);
            width = prefix + head_w;
            break;
          }
        }
        prefix += word_width(k);
      }
      return split_len > 0;
    };
    if (hyph != kHyphNone && !heading) {
      if (first_run_end > i + 1 && gaps == 0 && width > text_w) {
        // The line's own run is too wide alone: break it inside one of its
        // later words rather than let it run off the page.
        split_run(i + 1, opening);
      } else if (overflow && split_run(j, width + layout_gap_before(words[j], space))) {
        gaps++;
      }
    }
    if (split_len == 0 && width > text_w && first_run_end > i + 1) {
      // The line's own run is still too wide (no hyphenation point helps, as
      // in a link made of several glued words): cut it where the line is
      // full, inside the word that passes the margin when a head of it fits,
      // else before that word.
      float prefix = opening;
      uint64_t k = i + 1;
      while (k + 1 < first_run_end && prefix + word_width(k) <= text_w) prefix += word_width(k++);
      j = k;
      width = prefix;
      if (uint32_t cut = long_word_cut(k, words[k], 0, size, text_w - prefix, piece, points)) {
        size_t m = cut;
        std::memcpy(piece, words[k].text, m);
        if (layout_cut_takes_hyphen(words[k], cut)) piece[m++] = '-';
        piece[m] = '\0';
        float head_w = text_width(piece, static_cast<int>(words[k].style), size);
        if (prefix + head_w <= text_w) {
          split_len = static_cast<uint16_t>(cut);
          width = prefix + head_w;
        }
      }
    }

    LayoutLine line;
    line.first_word = i;
    line.end_word = split_len ? j + 1 : j;
    line.gap_count = gaps;
    line.y = y;
    line.width = width;
    line.first_offset = static_cast<uint16_t>(carry);
    line.split_len = split_len;
    line.justify = gaps > 0 && !lay.params.left_align && !heading && !first.preformatted && !first.table_cell &&
                   (split_len > 0 || (j < count && words[j].break_before == kBreakNone));
    if (push_line(line) != kLayoutOk) return kLayoutOutOfMemory;
    y += advance;
    carry = split_len;
    i = j;
  }
  return kLayoutOk;
}
