#include "reader/word_measure.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "book/book.h"
#include "display/text.h"
#include "reader/hyphen.h"
#include "reader/layout_fixture.h"

namespace {

// Every word's width and points through its kind, against measuring and
// hyphenating that word's own text.
void expect_kinds_answer_as_direct(const char* what, int size) {
  SCOPED_TRACE(what);
  ASSERT_TRUE(word_measure_begin(size));
  const Word* words = book_words();
  for (uint64_t k = 0; k < book_word_count(); k++) {
    const Word& w = words[k];
    SCOPED_TRACE(std::string("word ") + std::to_string(k) + " \"" + w.text + "\" style " + std::to_string(w.style));
    ASSERT_EQ(word_measure_width(k), text_width(w.text, static_cast<int>(w.style), size));
    uint32_t got[kHyphLayoutPoints], want[kHyphLayoutPoints];
    int n = word_measure_points(k, got, kHyphLayoutPoints);
    ASSERT_EQ(n, hyph_break_points(w.text, want, kHyphLayoutPoints));
    for (int i = 0; i < n; i++) ASSERT_EQ(got[i], want[i]);
  }
}

}  // namespace

// Texts that differ only past a machine word, only past 16 bytes, only in
// length or only in style are different kinds; equal ones at any length are
// one.
TEST(WordMeasure, KindsTellApartWhatMeasuresApart) {
  std::vector<std::string> texts = {"", "a", "I", "ab", "abc", "abcd", "abcde", "abcdefg", "abcdefgh",
                                    "abcdefghi", "abcdefgX", "abcdefghijklmno", "abcdefghijklmnop",
                                    "abcdefghijklmnoX", "abcdefghijklmnopq", "abcdefghijklmnopr",
                                    "abcdefghijklmnopqrstuvwxyzabcdefghij", "abcdefghijklmnopqrstuvwxyzabcdefghiX",
                                    "incomprehensibilities", "incomprehensibility", "extraordinarily",
                                    "extraordinary", "s\xC3\xA4\xC3\xA4nn\xC3\xB6llisesti", "\xE2\x80\x94", "W",
                                    "WW", "Mr.", "Mrs.", "uncharacteristically,"};
  book_close();
  const uint32_t styles[] = {kWordRegular, kWordItalic, kWordBold, kWordHeading};
  for (int round = 0; round < 3; round++)
    for (uint32_t style : styles)
      for (const std::string& t : texts) ASSERT_EQ(book_add_word(t.data(), t.size(), style, kBreakNone), 1);
  // One text cut short of its bytes: the kind is that of its first bytes.
  ASSERT_EQ(book_add_word("wonderfully", 6, kWordRegular, kBreakNone), 1);
  hyph_load_patterns("en");
  expect_kinds_answer_as_direct("English", 56);
  expect_kinds_answer_as_direct("another size", 31);
  hyph_load_patterns("fi");
  expect_kinds_answer_as_direct("Finnish", 56);
  hyph_load_patterns("en");
  book_close();
}

TEST(WordMeasure, SeedBooksMeasureAsTheirWords) {
  for (const char* name : {"pride-and-prejudice.epub", "seitseman-veljesta.epub"}) {
    std::string path = std::string(FOLIVEX_TEST_DIR) + "/fixtures/books/" + name;
    ASSERT_EQ(book_open(path.c_str()), 1) << book_last_error();
    hyph_load_patterns(book_language());
    expect_kinds_answer_as_direct(name, 44);
  }
  hyph_load_patterns("en");
  book_close();
}
