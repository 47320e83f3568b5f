#include "reader/layout_steps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "reader/layout_fixture.h"

namespace {

float width_of(const char* text, int size = 56) { return text_width(text, kStyleRegular, size); }

}  // namespace

// A column just too narrow for "a characteristically": the fill stops before
// the long word, the hyphenation takes its longest head that fits, and the
// line ends inside the word with the next line starting at the cut.
TEST(LayoutSteps, FillStopsAtTheWordThatDoesNotFitAndHyphenationBreaksIt) {
  const char* word = "characteristically";
  float wanted = width_of("a") + width_of(" ") + width_of("characteris-") + 2;
  ASSERT_LT(wanted, width_of("a characteristically"));
  ScreenSizeForTest screen(static_cast<int>(std::ceil(wanted)), 1448);
  layout_test_book(std::string("|a ") + word + " end");
  layout_test_params(0);

  LayoutPass p;
  ASSERT_EQ(layout_pass_begin(&p, 56), kLayoutOk);
  ASSERT_EQ(p.count, 3u);
  ASSERT_EQ(layout_pass_line_start(&p), kLayoutOk);
  EXPECT_EQ(p.y, p.top);  // a paragraph start at the top of a page adds no gap
  layout_pass_opening(&p);
  EXPECT_EQ(p.opening, width_of("a"));
  layout_pass_fill(&p);
  EXPECT_EQ(p.j, 1u);
  EXPECT_TRUE(p.overflow);
  EXPECT_EQ(p.gaps, 0u);
  EXPECT_EQ(p.first_run_end, 1u);

  layout_pass_hyphenate(&p);
  ASSERT_GT(p.split_len, 0);
  EXPECT_EQ(p.j, 1u);
  EXPECT_EQ(p.gaps, 1u);
  EXPECT_LE(p.width, p.text_w);
  // The longest head: the next point's head would not have fitted.
  uint32_t points[kHyphLayoutPoints];
  int n = hyph_break_points(word, points, kHyphLayoutPoints);
  bool is_point = false;
  for (int m = 0; m < n; m++) {
    is_point = is_point || points[m] == p.split_len;
    if (points[m] > p.split_len) {
      std::string longer = std::string(word, points[m]) + "-";
      EXPECT_GT(width_of("a") + p.space + width_of(longer.c_str()), p.text_w) << longer;
    }
  }
  EXPECT_TRUE(is_point) << p.split_len;

  layout_pass_cut_run(&p);  // nothing left to cut
  const float y = p.y;
  const uint16_t split = p.split_len;
  ASSERT_EQ(layout_pass_end_line(&p), kLayoutOk);
  ASSERT_EQ(layout().line_count, 1u);
  const LayoutLine& line = layout().lines[0];
  EXPECT_EQ(line.first_word, 0u);
  EXPECT_EQ(line.end_word, 2u);
  EXPECT_EQ(line.split_len, split);
  EXPECT_EQ(line.justify, 1);  // a line that ends in a hyphen is spread
  EXPECT_EQ(p.i, 1u);
  EXPECT_EQ(p.carry, split);
  EXPECT_FLOAT_EQ(p.y, y + p.advance);

  // The tail opens the next line, measured from the cut.
  ASSERT_EQ(layout_pass_line_start(&p), kLayoutOk);
  layout_pass_opening(&p);
  EXPECT_EQ(p.opening, width_of(word + split));
}

// A run of glued words too wide for the column, in a language without
// hyphenation: the fill keeps the run whole, then the run is cut inside the
// word that passes the margin.
TEST(LayoutSteps, GluedRunTooWideAloneIsCutWhereTheLineIsFull) {
  const std::string long_word(40, 'm');
  layout_test_book("|( +" + long_word + " +) tail", "de");
  layout_test_params();

  LayoutPass p;
  ASSERT_EQ(layout_pass_begin(&p, 56), kLayoutOk);
  EXPECT_EQ(p.hyph, kHyphNone);
  ASSERT_EQ(layout_pass_line_start(&p), kLayoutOk);
  layout_pass_opening(&p);
  ASSERT_LT(p.opening, p.text_w);  // "(" alone fits: no piece to cut
  layout_pass_fill(&p);
  EXPECT_EQ(p.first_run_end, 3u);
  EXPECT_EQ(p.j, 3u);  // "tail" did not fit after the run
  EXPECT_GT(p.width, p.text_w);

  layout_pass_hyphenate(&p);
  EXPECT_EQ(p.split_len, 0);
  layout_pass_cut_run(&p);
  EXPECT_EQ(p.j, 1u);
  ASSERT_GT(p.split_len, 0);
  EXPECT_LT(p.split_len, long_word.size());
  EXPECT_LE(p.width, p.text_w);
  std::string head = long_word.substr(0, p.split_len) + "-";
  EXPECT_NEAR(p.width, width_of("(") + width_of(head.c_str()), 0.05f);

  ASSERT_EQ(layout_pass_end_line(&p), kLayoutOk);
  EXPECT_EQ(layout().lines[0].end_word, 2u);
  EXPECT_EQ(layout().lines[0].justify, 0);  // no gaps to spread
  EXPECT_EQ(p.i, 1u);
  EXPECT_EQ(p.carry, p.split_len);
}
