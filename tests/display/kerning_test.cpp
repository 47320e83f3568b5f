// Pair kerning read from GPOS (Extension-wrapped and plain pair lookups,
// formats 1 and 2) and from the legacy 'kern' table, on two tiny fonts made
// by tests/fixtures/fonts/make_kerning_fonts.py.
#include "display/kerning.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> read_fixture(const char* name) {
  std::ifstream f(std::string(FOLIVEX_TEST_DIR) + "/fixtures/fonts/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

struct PairCase {
  int g1, g2, expected;
  const char* why;
};

TEST(Kerning, GposPairsFromEveryKernLookup) {
  std::vector<uint8_t> font = read_fixture("gpos_pairs.bin");
  ASSERT_FALSE(font.empty());
  KerningTable t;
  ASSERT_TRUE(kerning_open(&t, font.data(), font.size(), 0));
  const PairCase cases[] = {
      {1, 2, -45, "format 1 in the extension lookup plus both advances of the plain lookup"},
      {1, 6, -7, "format 1 pair set, second entry"},
      {3, 4, 12, "format 1, second pair set"},
      {1, 4, 11, "format 1 covers 1 but not the pair: format 2 answers"},
      {3, 5, 12, "format 2 class 1 x class 2"},
      {2, 3, 10, "format 2 only, second glyph in class 0"},
      {7, 6, 20, "format 2, first glyph in class 2"},
      {2, 1, 10, "second glyph outside the class table is class 0"},
      {9, 9, 0, "uncovered"},
      {0, 2, 0, "glyph 0 uncovered"},
  };
  for (const PairCase& c : cases) EXPECT_EQ(kerning_pair(t, c.g1, c.g2), c.expected) << c.why;
}

TEST(Kerning, LegacyKernTableAddsHorizontalSubtables) {
  std::vector<uint8_t> font = read_fixture("kern_legacy.bin");
  ASSERT_FALSE(font.empty());
  KerningTable t;
  ASSERT_TRUE(kerning_open(&t, font.data(), font.size(), 0));
  const PairCase cases[] = {
      {1, 2, -55, "two horizontal subtables add, the vertical one does not count"},
      {1, 5, -10, "first subtable only"},
      {3, 4, 20, "positive pair"},
      {2, 1, 0, "order matters"},
      {4, 3, 0, "order matters"},
  };
  for (const PairCase& c : cases) EXPECT_EQ(kerning_pair(t, c.g1, c.g2), c.expected) << c.why;
}

TEST(Kerning, NoTablesAnswersZero) {
  // A font directory with no tables at all, and not a font.
  const uint8_t empty_font[12] = {0, 1, 0, 0, 0, 0};
  const uint8_t junk[5] = {'h', 'e', 'l', 'l', 'o'};
  KerningTable t;
  EXPECT_FALSE(kerning_open(&t, empty_font, sizeof empty_font, 0));
  EXPECT_FALSE(kerning_present(t));
  EXPECT_EQ(kerning_pair(t, 1, 2), 0);
  EXPECT_FALSE(kerning_open(&t, junk, sizeof junk, 0));
  EXPECT_FALSE(kerning_open(&t, nullptr, 0, 0));
  EXPECT_EQ(kerning_pair(t, 1, 2), 0);
}

TEST(Kerning, CutShortFontsNeverReadPastTheEnd) {
  // Every prefix of both fonts, copied into a buffer of exactly that size.
  // Here it shows a crash or a hang; tools/fuzz.sh replays the same prefixes
  // through the kerning fuzz target, where the sanitizers catch a read past
  // the end.
  for (const char* name : {"gpos_pairs.bin", "kern_legacy.bin"}) {
    std::vector<uint8_t> font = read_fixture(name);
    for (size_t n = 0; n <= font.size(); n++) {
      std::vector<uint8_t> cut(font.begin(), font.begin() + n);
      KerningTable t;
      kerning_open(&t, cut.data(), cut.size(), 0);
      for (int g1 = 0; g1 < 10; g1++) {
        for (int g2 = 0; g2 < 10; g2++) kerning_pair(t, g1, g2);
      }
    }
  }
  SUCCEED();
}

}  // namespace
