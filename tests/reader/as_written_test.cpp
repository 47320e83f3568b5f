// Pages of as-written.epub (tests/fixtures/as-written) read as the makers of
// such books wrote them, at a small and a large text size: a table whose
// cells hold paragraphs keeps its rows, no-break spaces and the spaces of
// pre text keep their widths, br lines carry no paragraph gap, and a wrapped
// code line goes on at its own indent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "book/book.h"
#include "display/framebuffer.h"
#include "reader/layout_fixture.h"
#include "reader/page_draw.h"

namespace {

constexpr uint32_t kSizes[] = {36, 72};
constexpr uint32_t kMargin = 64;

struct Placed {
  std::string text;
  float x, width;
};

struct Line {
  uint64_t index;
  std::vector<Placed> pieces;
  std::string joined() const {
    std::string s;
    for (const Placed& p : pieces) s += (s.empty() ? "" : " ") + p.text;
    return s;
  }
};

class AsWritten : public ::testing::TestWithParam<uint32_t> {
 protected:
  void SetUp() override {
    const std::string path = std::string(FOLIVEX_TEST_DIR) + "/fixtures/as-written/as-written.epub";
    ASSERT_EQ(book_open(path.c_str()), 1) << book_last_error();
    layout_test_params(kMargin);
    size_ = GetParam();
    ASSERT_EQ(layout_paginate(size_), kLayoutOk);
    layout_check_invariants(("as-written at " + std::to_string(size_)).c_str());
    space_ = line_space_width(static_cast<int>(size_));
    for (uint64_t k = 0; k < layout().line_count; k++) {
      Line line{k, {}};
      LineWalker walker;
      LinePiece piece;
      line_walk_begin(&walker, layout().lines[k]);
      while (line_walk_next(&walker, &piece)) line.pieces.push_back({std::string(piece.text, piece.length), piece.x, piece.width});
      lines_.push_back(line);
    }
  }
  void TearDown() override { book_close(); }

  // The first line at or after `from` whose first piece is `first`.
  const Line* find(const std::string& first, size_t from = 0) const {
    for (size_t k = from; k < lines_.size(); k++) {
      if (!lines_[k].pieces.empty() && lines_[k].pieces[0].text == first) return &lines_[k];
    }
    ADD_FAILURE() << "no line starts with " << first;
    return nullptr;
  }
  // Space widths between piece n - 1's end and piece n's start.
  float gap(const Line& line, size_t n) const {
    const Placed& a = line.pieces[n - 1];
    return (line.pieces[n].x - (a.x + a.width)) / space_;
  }
  float indent(const Line& line) const { return (line.pieces[0].x - static_cast<float>(kMargin)) / space_; }
  float y(const Line& line) const { return layout().lines[line.index].y; }

  uint32_t size_ = 0;
  float space_ = 0;
  std::vector<Line> lines_;
};

// Sphinx's table (a p in every cell) lays out line for line as the same
// table with bare cells: one line per row, never one line per cell.
TEST_P(AsWritten, CellsHoldingParagraphsKeepTheirRows) {
  std::vector<std::string> rows;
  for (const Line& line : lines_) {
    if (book_words()[layout().lines[line.index].first_word].table_cell) rows.push_back(line.joined());
  }
  const std::vector<std::string> table = {"Name Size Kind", "alpha 12 file", "beta 7 directory", "gamma 1024 link"};
  std::vector<std::string> both = table;
  both.insert(both.end(), table.begin(), table.end());
  EXPECT_EQ(rows, both);
  const Line* wrapped = find("Name");
  const Line* bare = wrapped ? find("Name", wrapped->index + 1) : nullptr;
  ASSERT_TRUE(wrapped && bare);
  for (size_t r = 0; r < 4; r++) {
    const Line& a = lines_[wrapped->index + r];
    const Line& b = lines_[bare->index + r];
    ASSERT_EQ(a.pieces.size(), b.pieces.size());
    for (size_t n = 0; n < a.pieces.size(); n++) EXPECT_FLOAT_EQ(a.pieces[n].x, b.pieces[n].x) << a.joined();
    if (r > 0) EXPECT_NEAR(y(a) - y(lines_[a.index - 1]), y(b) - y(lines_[b.index - 1]), 0.01f) << "row spacing";
  }
}

// calibre's code: each no-break space keeps its width, at a line's start
// too; br lines follow each other at the line advance, and only the
// paragraph after them is a paragraph's gap further.
TEST_P(AsWritten, NoBreakSpacesAndLineBreaksAsWritten) {
  const Line* def = find("def");
  const Line* if_line = find("if");
  const Line* ret = find("return");
  ASSERT_TRUE(def && if_line && ret);
  EXPECT_EQ(def->joined(), "def area(width, height):");
  EXPECT_NEAR(indent(*def), 0.0f, 1e-3);
  EXPECT_NEAR(indent(*if_line), 4.0f, 1e-3);
  EXPECT_NEAR(indent(*ret), 8.0f, 1e-3);
  ASSERT_EQ(ret->joined(), "return 0 # none");
  EXPECT_NEAR(gap(*ret, 1), 1.0f, 1e-3);
  EXPECT_NEAR(gap(*ret, 2), 3.0f, 1e-3) << "a run of three no-break spaces";
  EXPECT_NEAR(gap(*ret, 3), 1.0f, 1e-3);
  const Line* last = find("return", ret->index + 1);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->index, ret->index + 1);
  EXPECT_NEAR(indent(*last), 4.0f, 1e-3);

  const float advance = 1.08f * static_cast<float>(size_);
  const float paragraph_gap = 0.48f * static_cast<float>(size_);
  EXPECT_NEAR(y(*if_line) - y(*def), advance, 0.01f);
  const Line* verse = find("The");
  ASSERT_TRUE(verse);
  EXPECT_EQ(verse->joined(), "The first line of a verse");
  EXPECT_EQ(lines_[verse->index + 1].joined(), "the second line of it");
  EXPECT_EQ(lines_[verse->index + 2].joined(), "and the third one");
  EXPECT_NEAR(y(lines_[verse->index + 1]) - y(*verse), advance, 0.01f);
  EXPECT_NEAR(y(lines_[verse->index + 2]) - y(lines_[verse->index + 1]), advance, 0.01f);
  EXPECT_NEAR(y(lines_[verse->index + 3]) - y(lines_[verse->index + 2]), advance + paragraph_gap, 0.01f);
  EXPECT_EQ(layout().lines[verse->index].justify, 0) << "a line ended by a br is not spread";
}

// pre keeps every space (aligned columns, the diagram's boxes), and the
// code line too long for the column goes on at its own indent, not at the
// margin.
TEST_P(AsWritten, PreKeepsItsSpacesAndWrappedLinesTheirIndent) {
  const Line* alpha = find("alpha", find("Code") ? find("Code")->index : 0);
  ASSERT_TRUE(alpha);
  ASSERT_EQ(alpha->joined(), "alpha 12 file");
  EXPECT_NEAR(gap(*alpha, 1), 7.0f, 1e-3);
  EXPECT_NEAR(gap(*alpha, 2), 2.0f, 1e-3);
  const Line* box = find("|");
  ASSERT_TRUE(box);
  ASSERT_EQ(box->joined(), "| read | --> | write |");
  const float want[] = {1, 2, 1, 1, 1, 1};
  for (size_t n = 1; n < box->pieces.size(); n++) EXPECT_NEAR(gap(*box, n), want[n - 1], 1e-3) << n;

  const Line* total = find("total");
  ASSERT_TRUE(total);
  EXPECT_NEAR(indent(*total), 4.0f, 1e-3);
  size_t k = total->index + 1;
  int continued = 0;
  for (; lines_[k].pieces[0].text != "return"; k++, continued++) {
    EXPECT_NEAR(indent(lines_[k]), 4.0f, 1e-3) << "wrapped line " << lines_[k].joined();
  }
  EXPECT_GE(continued, 1) << "the long line wraps";
  EXPECT_NEAR(indent(lines_[k]), 4.0f, 1e-3);
  EXPECT_NEAR(y(lines_[k]) - y(lines_[k - 1]), 1.08f * static_cast<float>(size_), 0.01f);
}

// Words with combining marks (accents written apart, Arabic tanween) end
// lines of a justified paragraph; drawn, no ink passes the right margin.
TEST_P(AsWritten, CombiningMarksNeverDrawPastTheMargin) {
  ASSERT_TRUE(display_init(true));
  const Line* marks = find("Marks");
  ASSERT_TRUE(marks);
  const Layout& lay = layout();
  const int w = screen_width();
  const int right = w - static_cast<int>(kMargin);
  const int bottom = screen_height() - kLayoutBottomSpace;
  uint64_t page = 0;
  while (page + 1 < lay.page_count && lay.page_starts[page + 1] <= marks->index) page++;
  int marked_line_ends = 0;
  for (uint64_t k = marks->index; k < lay.line_count; k++) {
    const Word& last = book_words()[lay.lines[k].end_word - 1];
    marked_line_ends += std::string(last.text) != "word" && lay.lines[k].justify;
  }
  EXPECT_GE(marked_line_ends, 3) << "marked words end justified lines";
  for (; page < lay.page_count; page++) {
    reader_draw_text_page(page);
    const uint8_t* px = fb_state().pixels;
    int ink = 0;
    for (int y = 0; y < bottom; y++)
      for (int x = right; x < w; x++) ink += px[static_cast<size_t>(y) * w + x] < 250;
    EXPECT_EQ(ink, 0) << "page " << page << ": ink right of the margin";
  }
}

// A word cut across lines (too long for the column, or hyphenated) is
// never cut between a letter and its mark: no line starts with a mark.
TEST(AsWrittenMarks, NoLineStartsWithAMark) {
  std::string accented;  // three marks on every letter
  for (int k = 0; k < 200; k++) accented += "i\xCC\x81\xCC\x88\xCC\xA3";
  std::string words = "^x " + accented;
  for (int k = 0; k < 60; k++) words += " encyclope\xCC\x81" "dia re\xCC\x81sume\xCC\x81";
  layout_test_book(words);
  for (uint32_t size : kSizes) {
    layout_test_params(kMargin);
    ASSERT_EQ(layout_paginate(size), kLayoutOk);
    layout_check_invariants("marks");
    int cut = 0;
    for (uint64_t k = 0; k < layout().line_count; k++) {
      const LayoutLine& line = layout().lines[k];
      cut += line.first_offset > 0 || line.split_len > 0;
      LineWalker walker;
      LinePiece piece;
      line_walk_begin(&walker, line);
      ASSERT_TRUE(line_walk_next(&walker, &piece));
      const auto* s = reinterpret_cast<const unsigned char*>(piece.text);
      uint32_t cp = s[0] < 0x80 ? s[0] : s[0] < 0xE0 ? (s[0] & 0x1Fu) << 6 | (s[1] & 0x3Fu) : 0;
      EXPECT_FALSE(text_is_combining_mark(cp)) << "line " << k << " starts with a mark";
    }
    EXPECT_GT(cut, 2) << "words were cut";
  }
}

INSTANTIATE_TEST_SUITE_P(TextSizes, AsWritten, ::testing::ValuesIn(kSizes));

}  // namespace
