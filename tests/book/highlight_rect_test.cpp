/*
 * Checks that highlight_rect_parse accepts only notes made of "@r", exactly four comma-separated
 * signed 32-bit integers and a bar, and that it reads no further than the length it is given. A
 * note fails on a wrong prefix, a wrong count, an empty field, stray spaces, a lone sign or any
 * value outside int32 range. Every failed note must leave valid and all four coordinates at zero.
 */
#include "book/highlight_rect.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(HighlightRect, ParsesOnlyFourSignedNumbersBeforeTheBar) {
  struct Case {
    const char* note;
    bool valid;
    int32_t x0, y0, x1, y1;
  } cases[] = {
      {"@r10,20,30,40|", true, 10, 20, 30, 40},
      {"@r10,20,30,40|some text", true, 10, 20, 30, 40},
      {"@r-5,+6,7,8|t", true, -5, 6, 7, 8},
      {"@r1,2,3,4|a|b", true, 1, 2, 3, 4},
      {"@r-2147483648,2147483647,0,0|x", true, INT32_MIN, INT32_MAX, 0, 0},
      {"@r10,20,30|x", false},
      {"@r10,20,30,40,50|x", false},
      {"@r1,2,3,4", false},
      {"@r2147483648,0,0,0|x", false},
      {"@r-2147483649,0,0,0|x", false},
      {"@r1,,3,4|x", false},
      {"@r1,2,3,4 |x", false},
      {"@r+,2,3,4|x", false},
      {"@r1,2,3,99999999999999999999|x", false},
      {"@R1,2,3,4|x", false},
      {"r1,2,3,4|x", false},
      {"@", false},
      {"", false},
      {"a plain note", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    HighlightRect r;
    // Filling the struct with 0x55 bytes first shows that the parser writes every field itself on
    // both outcomes, instead of relying on a zeroed struct.
    std::memset(&r, 0x55, sizeof r);
    highlight_rect_parse(&r, c.note, std::strlen(c.note));
    EXPECT_EQ(r.valid, c.valid ? 1 : 0);
    EXPECT_EQ(r.x0, c.valid ? c.x0 : 0);
    EXPECT_EQ(r.y0, c.valid ? c.y0 : 0);
    EXPECT_EQ(r.x1, c.valid ? c.x1 : 0);
    EXPECT_EQ(r.y1, c.valid ? c.y1 : 0);
  }
}

TEST(HighlightRect, ReadsOnlyTheGivenLength) {
  HighlightRect r;
  const char note[] = "@r1,2,3,4|text";
  highlight_rect_parse(&r, note, 9);  // the bar is beyond the length
  EXPECT_EQ(r.valid, 0);
  // A null note with a nonzero length must still come back invalid.
  highlight_rect_parse(&r, nullptr, 10);
  EXPECT_EQ(r.valid, 0);
}

}  // namespace
