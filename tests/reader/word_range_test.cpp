// Quoting a range of words: spaces, glued words, image words, the cap.
#include <gtest/gtest.h>

#include <string>

#include "reader/layout_fixture.h"
#include "reader/word_range.h"

namespace {

TEST(WordsJoinRange, SpacesGlueImagesAndTheCap) {
  layout_test_book("It was \"the best +\" of times, Käärme ääni");
  // An image word in the middle is left out, with no doubled space.
  book_add_word("\x01img/p.png", 10, kWordImage, kBreakNone);
  book_add_word("end", 3, kWordRegular, kBreakNone);
  struct Case {
    uint64_t first, end;
    size_t cap;
    const char* want;
  } cases[] = {
      {0, 2, 100, "It was"},
      {1, 5, 100, "was \"the best\""},    // a glued word takes no space
      {4, 6, 100, "\" of"},               // a glued first word gets none either
      {6, 100, 100, "times, K\xC3\xA4\xC3\xA4rme \xC3\xA4\xC3\xA4ni end"},  // stops at the word count
      {7, 8, 2, "K"},                     // "Kä" needs 3 bytes: cut before the "ä"
      {8, 9, 3, "\xC3\xA4"},
      {8, 8, 10, ""},
      {10, 9, 10, ""},
  };
  for (const Case& c : cases) {
    char buf[128];
    std::string_view got = words_join_range(c.first, c.end, buf, c.cap);
    EXPECT_EQ(std::string(got), c.want) << c.first << ".." << c.end << " cap " << c.cap;
    EXPECT_LE(got.size(), c.cap);
  }
}

}  // namespace
