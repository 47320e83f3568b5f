#include "platform/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(TextShellQuote, EscapesEverySingleQuote) {
  char buf[64];
  ASSERT_TRUE(text_shell_quote(buf, sizeof buf, "it's", 4));
  EXPECT_STREQ(buf, "'it'\\''s'");
  ASSERT_TRUE(text_shell_quote(buf, sizeof buf, nullptr, 0));
  EXPECT_STREQ(buf, "''");
  ASSERT_TRUE(text_shell_quote(buf, sizeof buf, "a;b $(x) `y`", 12));
  EXPECT_STREQ(buf, "'a;b $(x) `y`'");
}

TEST(TextShellQuote, RefusesWhatDoesNotFitAndNeverCutsAnEscape) {
  // Capacity 16: the opening quote and the escaped text may use 10 bytes.
  struct Case {
    const char* text;
    const char* expected;  // "" when refused
  };
  const Case cases[] = {
      {"123456789", "'123456789'"},  // 1 + 9 = 10
      {"1234567890", ""},            // 11
      {"12345'", "'12345'\\'''"},    // 1 + 5 + 4 = 10
      {"123456'", ""},               // the escape would straddle the limit
  };
  for (const Case& c : cases) {
    char buf[16];
    bool ok = text_shell_quote(buf, sizeof buf, c.text, std::strlen(c.text));
    EXPECT_EQ(ok, *c.expected != 0) << c.text;
    EXPECT_STREQ(buf, c.expected) << c.text;
  }
  for (size_t cap = 0; cap < 40; cap++) {
    char out[64];
    std::memset(out, 'Z', sizeof out);
    const char* text = "a'b'c'd'e'f'g'h'";
    bool ok = text_shell_quote(out, cap, text, std::strlen(text));
    if (cap > 0) {
      ASSERT_LT(std::strlen(out), cap);
      if (!ok) {
        EXPECT_STREQ(out, "");
      }
    }
    EXPECT_EQ(out[cap], 'Z') << "wrote past capacity " << cap;
  }
}

TEST(TextQuote, WrapsOrEmpties) {
  char buf[8];
  EXPECT_STREQ(text_quote(buf, sizeof buf, "abcde", 5), "\"abcde\"");
  EXPECT_STREQ(text_quote(buf, sizeof buf, "abcdef", 6), "");
}

TEST(TextCopyZ, CutsAtCharacterBoundaries) {
  struct Case {
    const char* text;
    size_t capacity;
    const char* expected;
  };
  const Case cases[] = {
      {"abc", 10, "abc"},
      {"abc", 3, "ab"},
      {"a\xC3\xA4", 3, "a"},                 // "ä" would be cut
      {"a\xC3\xA4", 4, "a\xC3\xA4"},
      {"\xE2\x82\xAC\xE2\x82\xAC", 6, "\xE2\x82\xAC"},  // "€€"
      {"\xF0\x9F\x93\x96x", 4, ""},          // a 4-byte character
      {"ab\x80\x80\x80\x80", 5, "ab\x80\x80"},  // stray bytes are cut anywhere
      {"", 1, ""},
  };
  for (const Case& c : cases) {
    char buf[16];
    EXPECT_STREQ(text_copy_z(buf, c.capacity, c.text), c.expected) << c.text << " " << c.capacity;
  }
}

TEST(TextUtf8, LastCharacterLength) {
  EXPECT_EQ(text_utf8_last_len("", 0), 0u);
  EXPECT_EQ(text_utf8_last_len("ab", 2), 1u);
  EXPECT_EQ(text_utf8_last_len("a\xC3\xA4", 3), 2u);
  EXPECT_EQ(text_utf8_last_len("\xE2\x82\xAC", 3), 3u);
  EXPECT_EQ(text_utf8_last_len("\xF0\x9F\x93\x96", 4), 4u);
  EXPECT_EQ(text_utf8_last_len("a\x80", 2), 1u);      // stray continuation
  EXPECT_EQ(text_utf8_last_len("\xE2\x82", 2), 1u);   // cut sequence
}

TEST(TextJoinDot, JoinsAndTruncates) {
  char row[64];
  EXPECT_STREQ(text_join_dot(row, sizeof row, "Jane Austen", "Emma"), "Jane Austen  \xC2\xB7  Emma");
  char small[8];
  EXPECT_STREQ(text_join_dot(small, sizeof small, "abcde", "xyz"), "abcde  ");
}

TEST(FixedStrLen, StopsAtTheFirstNulOrTheEnd) {
  char field[256] = "title";
  EXPECT_EQ(fixed_str_len(field), "title");
  std::memset(field, 'x', sizeof field);
  EXPECT_EQ(fixed_str_len(field).size(), 256u);
}

TEST(TextPager, ArrowsAroundNOfMOrEmpty) {
  char out[kPagerTextSize];
  EXPECT_STREQ(text_pager(out, sizeof out, 2, 14), "\xE2\x80\xB9    2 of 14    \xE2\x80\xBA");
  // The widest numbers still fit 48 bytes only while the text does.
  EXPECT_STREQ(text_pager(out, sizeof out, 18446744073709551615ull, 18446744073709551615ull), "");
  char small[12];
  EXPECT_STREQ(text_pager(small, sizeof small, 1, 2), "") << "does not fit: empty";
}

}  // namespace
