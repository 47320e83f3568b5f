// Word streams of any bytes, with any marks (breaks, glue, styles, pre
// indents, table cells), laid out at any text size and margin: pagination
// never crashes, every line starts where the one before ended, and no line
// of more than one character passes the right margin, as drawn by the line
// walker. Input: size byte, margin byte, flags byte, then words separated by
// LF, each as a marks byte, an indent byte and its text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "book/book.h"
#include "display/font_fallback.h"
#include "display/framebuffer.h"
#include "display/text.h"
#include "reader/layout.h"
#include "reader/line_geometry.h"

namespace {

void add_words(const uint8_t* p, const uint8_t* end) {
  while (p < end) {
    const uint8_t* stop = static_cast<const uint8_t*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    if (!stop) stop = end;
    if (stop - p >= 3) {
      uint8_t marks = p[0];
      BookParseState* ps = book_parse_state();
      ps->glue = (marks >> 2) & 1;
      ps->preformatted = (marks >> 3) & 1;
      ps->table_row = (marks >> 4) & 1;
      ps->pending_cell_start = (marks >> 5) & 1;
      ps->pending_indent = p[1];
      uint32_t brk = marks & 3;
      uint32_t style = (marks >> 6) & 3;
      std::string text(reinterpret_cast<const char*>(p + 2), static_cast<size_t>(stop - p - 2));
      text = text.c_str();  // up to its own NUL
      if (!text.empty() && text[0] != kImageWordMark && !book_add_word(text.data(), text.size(), style, brk)) return;
    }
    p = stop + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  static bool ready = [] {
    book_set_error_echo(false);
    fb_state().width = 1072;
    fb_state().height = 1448;
    // The installed faces are the system's and fontconfig keeps its own
    // tables for the process's life, which the leak checker would report:
    // letters the built-in faces lack are boxes here.
    font_fallback_enable(false);
    return text_init();
  }();
  if (!ready) std::abort();
  book_close();
  add_words(data + 3, data + size);
  Layout& lay = layout();
  lay.params.margin = 24 + data[1] % 121;
  lay.params.line_spacing = 92 + data[2] % 89;
  lay.params.left_align = data[2] >> 7;
  std::strcpy(book_meta()->language, (data[2] & 0x40) ? "en" : "xx");
  uint32_t font = 28 + data[0] % 83;
  if (layout_paginate(font) != kLayoutOk) std::abort();

  const float right = static_cast<float>(1072 - lay.params.margin) + 0.05f;
  uint64_t expected_word = 0;
  uint32_t expected_offset = 0;
  for (uint64_t k = 0; k < lay.line_count; k++) {
    const LayoutLine& line = lay.lines[k];
    if (line.first_word != expected_word || line.first_offset != expected_offset) std::abort();
    if (line.end_word <= line.first_word || line.end_word > book_word_count()) std::abort();
    LineWalker walker;
    LinePiece piece;
    line_walk_begin(&walker, line);
    int pieces = 0;
    float last_right = 0;
    size_t last_length = 0;
    uint64_t last_word = 0;
    while (line_walk_next(&walker, &piece)) {
      pieces++;
      last_right = piece.x + piece.width;
      last_length = piece.length;
      last_word = piece.word;
    }
    if (last_right > right) {
      if (pieces > 1) std::abort();
      // One character (with a "-" at most) too wide for the column stands
      // alone, as does a word longer than a line's offsets can name.
      bool single_character = last_length <= 5;
      if (!single_character && std::strlen(book_words()[last_word].text) < 60000) std::abort();
    }
    expected_word = line.split_len ? line.end_word - 1 : line.end_word;
    expected_offset = line.split_len;
  }
  if (expected_offset != 0 || (lay.line_count > 0 && expected_word != book_word_count())) std::abort();
  return 0;
}
