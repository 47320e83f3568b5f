// Word streams for the layout tests, and the layout invariants every
// pagination must keep, checked line by line against the word stream.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "book/book.h"
#include "book/images.h"
#include "display/framebuffer.h"
#include "display/text.h"
#include "platform/text.h"
#include "reader/hyphen.h"
#include "reader/layout.h"
#include "reader/line_geometry.h"

// Replace the open book by words written as one string: tokens separated by
// spaces, each with optional marks in front: '^' chapter start, '|' paragraph
// start, '#' heading, '*' italic, '+' glued to the word before.
inline void layout_test_book(const std::string& spec, const char* language = "en") {
  book_close();
  size_t at = 0;
  while (at < spec.size()) {
    size_t end = spec.find(' ', at);
    if (end == std::string::npos) end = spec.size();
    std::string token = spec.substr(at, end - at);
    at = end + 1;
    if (token.empty()) continue;
    uint32_t brk = kBreakNone, style = kWordRegular, glued = 0;
    size_t k = 0;
    for (; k < token.size() - 1; k++) {
      char c = token[k];
      if (c == '^') brk = kBreakChapter;
      else if (c == '|') brk = kBreakParagraph;
      else if (c == '#') style = kWordHeading;
      else if (c == '*') style = kWordItalic;
      else if (c == '+') glued = 1;
      else break;
    }
    book_parse_state()->glue = glued;
    ASSERT_EQ(book_add_word(token.data() + k, token.size() - k, style, brk), 1);
  }
  std::snprintf(book_meta()->language, kBookLanguageSize, "%s", language);
}

inline void layout_test_params(uint32_t margin = 64, int32_t line_spacing = 108, uint8_t left_align = 0) {
  layout().params.margin = margin;
  layout().params.line_spacing = line_spacing;
  layout().params.left_align = left_align;
}

// Screen size for one test, put back afterwards.
struct ScreenSizeForTest {
  int width, height;
  ScreenSizeForTest(int w, int h) : width(fb_state().width), height(fb_state().height) {
    fb_state().width = w;
    fb_state().height = h;
  }
  ~ScreenSizeForTest() {
    fb_state().width = width;
    fb_state().height = height;
  }
};

inline bool layout_test_image_skipped(uint64_t word) {
  const Word& w = book_words()[word];
  if (w.style != kWordImage) return false;
  int32_t iw = 0, ih = 0;
  return !image_word_size(word, &iw, &ih);
}

// Every invariant of a finished pagination of the open book.
inline void layout_check_invariants(const char* what) {
  const Layout& lay = layout();
  const Word* words = book_words();
  const uint64_t count = book_word_count();
  const float size = static_cast<float>(lay.params.font_size);
  const float text_w = static_cast<float>(screen_width()) - 2.0f * static_cast<float>(lay.params.margin);
  const float bottom = static_cast<float>(screen_height() - kLayoutBottomSpace);
  const float top = static_cast<float>(kLayoutTopBase) + size;
  const float advance = static_cast<float>(lay.params.line_spacing) / 100.0f * size;
  const float space = text_width(" ", kStyleRegular, static_cast<int>(size));
  const float eps = 0.01f;
  SCOPED_TRACE(what);

  // Page starts begin at 0 and rise strictly within the lines.
  ASSERT_GE(lay.page_count, 1u);
  ASSERT_EQ(lay.page_starts[0], 0u);
  for (uint64_t p = 1; p < lay.page_count; p++) {
    ASSERT_GT(lay.page_starts[p], lay.page_starts[p - 1]) << "page " << p;
    ASSERT_LT(lay.page_starts[p], lay.line_count) << "page " << p;
  }

  uint64_t expected_word = 0;  // where the next line must start
  uint32_t expected_offset = 0;
  uint64_t page = 0;
  for (uint64_t k = 0; k < lay.line_count; k++) {
    const LayoutLine& line = lay.lines[k];
    SCOPED_TRACE("line " + std::to_string(k));
    bool first_on_page = false;
    if (page + 1 < lay.page_count && lay.page_starts[page + 1] == k) page++;
    first_on_page = lay.page_starts[page] == k;

    // Continuity: each line starts where the previous ended, inside the split
    // word after a hyphen, or past image words that could not be sized.
    if (expected_offset == 0) {
      while (expected_word < line.first_word && layout_test_image_skipped(expected_word)) expected_word++;
    }
    ASSERT_EQ(line.first_word, expected_word);
    ASSERT_EQ(line.first_offset, expected_offset);
    ASSERT_LT(line.first_word, line.end_word);
    ASSERT_LE(line.end_word, count);
    ASSERT_TRUE(std::isfinite(line.y) && std::isfinite(line.width));

    const Word& first = words[line.first_word];
    if (first.style == kWordImage) {
      ASSERT_EQ(line.end_word, line.first_word + 1);
      ASSERT_EQ(line.gap_count, 0u);
      ASSERT_EQ(line.justify, 0);
      int32_t w = 0, h = 0;
      ASSERT_TRUE(image_word_size(line.first_word, &w, &h));
      EXPECT_LE(line.width, text_w + eps);
      float scale = line.width / static_cast<float>(w);
      EXPECT_LE(scale, 1.6f + 1e-4f);
      EXPECT_LE(static_cast<float>(h) * scale, static_cast<float>(screen_height() - kLayoutImageSpare) + 0.5f);
      if (first_on_page) {
        EXPECT_EQ(line.y, top);
      } else {
        EXPECT_LE(line.y + static_cast<float>(h) * scale, bottom + eps);
      }
      expected_word = line.end_word;
      expected_offset = 0;
      continue;
    }

    // A piece too wide for the column alone is cut where its head fits (one
    // character at the least), and nothing else shares its line.
    if (line.split_len && line.end_word - 1 == line.first_word) {
      const Word& cut = words[line.first_word];
      ASSERT_GT(line.split_len, line.first_offset);
      ASSERT_LT(line.split_len, std::strlen(cut.text));
      std::string head(cut.text + line.first_offset, line.split_len - line.first_offset);
      if (layout_cut_takes_hyphen(cut, line.split_len)) head += "-";
      std::string rest(cut.text + line.first_offset);
      const float indent = layout_line_indent(words, line.first_word, line.first_offset, space);
      float head_w = indent + text_width(head.c_str(), static_cast<int>(cut.style), static_cast<int>(size));
      EXPECT_NEAR(line.width, head_w, 0.05f);
      EXPECT_EQ(line.gap_count, 0u);
      EXPECT_EQ(line.justify, 0);
      if (text_utf8_sequence_len(static_cast<unsigned char>(head[0])) < static_cast<int>(head.size()) - 1)
        EXPECT_LE(line.width, text_w + eps) << head;
      // A piece is measured and drawn at most kLayoutPieceMax bytes at a
      // time: one whose first bytes fit (letters under many marks, which
      // take no room) is cut near that many bytes, never earlier.
      if (indent + text_width(rest.substr(0, kLayoutPieceMax).c_str(), static_cast<int>(cut.style),
                              static_cast<int>(size)) <= text_w) {
        EXPECT_GT(rest.size(), static_cast<size_t>(kLayoutPieceMax)) << "a piece that fits was cut: " << rest;
        EXPECT_GE(line.split_len - line.first_offset, kLayoutPieceMax - 16) << "cut short of the piece's bytes";
      }
      float adv = cut.style == kWordHeading ? 1.35f * advance : advance;
      if (first_on_page) {
        EXPECT_EQ(line.y, top);
      } else {
        EXPECT_LE(line.y + 0.35f * adv, bottom + eps);
      }
      expected_word = line.first_word;
      expected_offset = line.split_len;
      continue;
    }

    // The split point of a split last word is one of its hyphenation points,
    // unless the line is one run of glued words too wide for the column.
    if (line.split_len && line.gap_count > 0) {
      const Word& split = words[line.end_word - 1];
      uint32_t points[kHyphLayoutPoints];
      int n = hyph_break_points(split.text, points, kHyphLayoutPoints);
      bool found = false;
      for (int p = 0; p < n; p++) found = found || points[p] == line.split_len;
      EXPECT_TRUE(found) << split.text << " at " << line.split_len;
      EXPECT_LT(line.split_len, std::strlen(split.text));
    }

    // Width: the line measures what it holds. Words glued together (no space
    // between) make a run that moves as one; a run too wide for the column is
    // cut where the line is full, so no line passes the text width; every run
    // after a gap fits, with the split word's head when the line ends inside it.
    bool heading = first.style == kWordHeading;
    const char* head_text = first.text + line.first_offset;
    char piece[kLayoutPieceMax + 1];
    text_copy_z(piece, sizeof piece, head_text);
    auto measure = [&](uint64_t w) {
      if (line.split_len && w == line.end_word - 1) {
        std::string head = std::string(words[w].text, line.split_len);
        if (layout_cut_takes_hyphen(words[w], line.split_len)) head += "-";
        return text_width(head.c_str(), static_cast<int>(words[w].style), static_cast<int>(size));
      }
      return text_width(words[w].text, static_cast<int>(words[w].style), static_cast<int>(size));
    };
    if (line.split_len) EXPECT_GT(line.end_word - 1, line.first_word) << "a line's first word is split only when it is the line's only word";
    float width = layout_line_indent(words, line.first_word, line.first_offset, space) +
                  text_width(piece, static_cast<int>(first.style), static_cast<int>(size));
    uint64_t gaps = 0;
    for (uint64_t w = line.first_word + 1; w < line.end_word; w++) {
      EXPECT_EQ(words[w].break_before, kBreakNone);
      EXPECT_EQ(words[w].style == kWordHeading, heading);
      if (words[w].no_space_before) {
        width += layout_gap_before(words[w], space) + measure(w);
        continue;
      }
      float run = measure(w);
      uint64_t r = w + 1;
      for (; r < line.end_word && words[r].no_space_before; r++) run += layout_gap_before(words[r], space) + measure(r);
      const float gap = layout_gap_before(words[w], space);
      if (words[w].table_cell == kTableCellStart) EXPECT_GE(gap, 2 * space);
      EXPECT_LE(width + gap + run, text_w + eps) << "run from word " << w << " was added without room";
      width += gap + run;
      gaps++;
      w = r - 1;
    }
    EXPECT_NEAR(line.width, width, 0.05f);
    EXPECT_EQ(line.gap_count, gaps);
    // Only a single character too wide for the column may pass it.
    if (gaps > 0 || line.end_word > line.first_word + 1)
      EXPECT_LE(line.width, text_w + eps) << "a line is wider than the column";
    // A run that went to the next line did not fit after this one's runs.
    if (!line.split_len && line.end_word < count && words[line.end_word].break_before == kBreakNone &&
        words[line.end_word].style != kWordImage && (words[line.end_word].style == kWordHeading) == heading &&
        !words[line.end_word].no_space_before) {
      float run = measure(line.end_word);
      for (uint64_t r = line.end_word + 1; r < count && words[r].no_space_before && words[r].break_before == kBreakNone; r++)
        run += layout_gap_before(words[r], space) + measure(r);
      EXPECT_GT(line.width + layout_gap_before(words[line.end_word], space) + run, text_w - eps)
          << "the next run would have fitted";
    }
    // Justification never narrows a gap below a plain space.
    EXPECT_GE(line_extra(line, space), 0.0f);
    if (first.preformatted) EXPECT_EQ(line.justify, 0) << "preformatted lines are never spread";
    if (first.table_cell) EXPECT_EQ(line.justify, 0) << "table rows are never spread";

    // Justified only with gaps, never a heading or a paragraph's last line.
    if (line.justify) {
      EXPECT_GT(line.gap_count, 0u);
      EXPECT_FALSE(heading);
      EXPECT_EQ(lay.params.left_align, 0);
      if (!line.split_len) {
        ASSERT_LT(line.end_word, count);
        EXPECT_EQ(words[line.end_word].break_before, kBreakNone);
      }
    }

    // Vertical: each page's first baseline at the top; only that line may
    // pass the bottom bound.
    float adv = heading ? 1.35f * advance : advance;
    if (first_on_page) {
      EXPECT_EQ(line.y, top);
    } else {
      EXPECT_LE(line.y + 0.35f * adv, bottom + eps);
    }

    expected_word = line.split_len ? line.end_word - 1 : line.end_word;
    expected_offset = line.split_len;
  }
  if (lay.line_count > 0) {
    ASSERT_EQ(expected_offset, 0u);
    while (expected_word < count && layout_test_image_skipped(expected_word)) expected_word++;
    EXPECT_EQ(expected_word, count) << "words after the last line";
  }
}
