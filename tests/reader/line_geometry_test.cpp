#include "reader/line_geometry.h"

#include <gtest/gtest.h>

#include <string>

#include "reader/layout_fixture.h"

// Pagination may end a line with a hyphen head of up to kLayoutPieceMax
// bytes; the walker must show (and measure) all of them, or a character
// vanishes between the head and the tail that starts after it.
TEST(LineWalker, LongestHyphenHeadIsShownWhole) {
  std::string word(300, 'a');
  for (size_t k = 0; k < word.size(); k++) word[k] = static_cast<char>('a' + k % 26);
  layout_test_book("x " + word);
  layout_test_params();
  layout().params.font_size = 20;
  for (uint16_t head : {uint16_t{100}, uint16_t{257}, static_cast<uint16_t>(kLayoutPieceMax)}) {
    LayoutLine line = {0, 2, 1, 200.0f, 0.0f, 0, head, 0};
    LineWalker walker;
    line_walk_begin(&walker, line);
    LinePiece piece;
    ASSERT_TRUE(line_walk_next(&walker, &piece));
    EXPECT_STREQ(piece.text, "x");
    ASSERT_TRUE(line_walk_next(&walker, &piece));
    std::string expected = word.substr(0, head) + "-";
    EXPECT_EQ(std::string(piece.text), expected) << head;
    EXPECT_EQ(piece.length, expected.size());
    EXPECT_EQ(piece.width, text_width(expected.c_str(), kStyleRegular, 20));
    EXPECT_FALSE(line_walk_next(&walker, &piece));
  }
}

// The tail of a split word is measured by pagination and drawn by the walker;
// both must cut it the same way, also where the text is not valid UTF-8
// (here a run of stray continuation bytes), or the line's width is not what
// is drawn.
TEST(LineWalker, SplitTailIsMeasuredAsItIsDrawn) {
  std::string word;
  for (int k = 0; k < 130; k++) word += static_cast<char>('a' + k % 26);
  word += std::string(300, '\x93');
  layout_test_book("|Here begins an " + word + " word");
  layout_test_params();
  ASSERT_EQ(layout_paginate(40), kLayoutOk);
  const Layout& lay = layout();
  bool found = false;
  for (uint64_t i = 0; i < lay.line_count; i++) {
    const LayoutLine& line = lay.lines[i];
    if (line.first_offset == 0) continue;
    found = true;
    LineWalker walker;
    line_walk_begin(&walker, line);
    LinePiece piece;
    ASSERT_TRUE(line_walk_next(&walker, &piece));
    EXPECT_LE(piece.length, kLinePieceMax);
    // The tail may share its line with the words after it (a run of stray
    // bytes is cut between them, as they are drawn one letter each).
    float right = piece.x + piece.width;
    while (line_walk_next(&walker, &piece)) right = piece.x + piece.width;
    ASSERT_EQ(line.justify, 0);
    EXPECT_FLOAT_EQ(line.width, right - static_cast<float>(layout().params.margin))
        << "the tail line measures what the walker draws";
  }
  EXPECT_TRUE(found) << "no split word";
}
