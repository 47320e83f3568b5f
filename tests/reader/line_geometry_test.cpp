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
