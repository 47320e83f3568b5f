#include "book/book.h"

#include <gtest/gtest.h>

#include <string>

#include "book_fixtures.h"

namespace {

void add_words(const std::string& text, int times) {
  for (int t = 0; t < times; t++) {
    size_t i = 0;
    while (i < text.size()) {
      size_t j = text.find(' ', i);
      if (j == std::string::npos) j = text.size();
      ASSERT_EQ(book_add_word(text.data() + i, j - i, kWordRegular, kBreakNone), 1);
      i = j + 1;
    }
  }
}

struct LanguageCase {
  const char* name;
  const char* package;
  const char* sentence;  // ten words
  int times;
  const char* expected;
};

TEST(BookLanguage, DetectedFromTheTextOrKeptFromThePackage) {
  const char* english = "The house of the king was not far from this river, really.";
  const char* finnish = "Hän oli kotona ja se että mutta pöytä äiti ööö";
  const char* neutral = "Lorem ipsum dolor sit amet consectetur adipiscing elit sed do";
  const LanguageCase cases[] = {
      {"short English keeps the package", "fi", english, 15, "fi"},
      {"English text in a Finnish package", "fi", english, 30, "en"},
      {"Finnish text", "en", finnish, 30, "fi"},
      {"neither clears en-GB", "en-GB", neutral, 30, ""},
      {"neither clears FI", "FI", neutral, 30, ""},
      {"neither keeps de", "de", neutral, 30, "de"},
  };
  for (const LanguageCase& c : cases) {
    SCOPED_TRACE(c.name);
    book_close();
    strcpy(book_meta()->language, c.package);
    add_words(c.sentence, c.times);
    book_detect_language();
    EXPECT_STREQ(book_language(), c.expected);
  }
  book_close();
}

TEST(BookLanguage, ImageWordsAndPunctuationAreSkipped) {
  book_close();
  strcpy(book_meta()->language, "fi");
  for (int i = 0; i < 300; i++) {
    book_add_word("\x01OEBPS/the.png", 14, kWordImage, kBreakParagraph);
    book_add_word("\"(the", 5, kWordRegular, kBreakNone);
    book_add_word("...", 3, kWordRegular, kBreakNone);
  }
  book_detect_language();
  EXPECT_STREQ(book_language(), "en");  // 300 runs, all "the"
  book_close();
}

TEST(BookWords, AddWordCarriesTheParserState) {
  book_close();
  BookParseState* ps = book_parse_state();
  ps->glue = 1;
  ps->current_link = 3;
  ps->superscript = 1;
  ps->pending_list_number = 7;
  ASSERT_EQ(book_add_word("abc", 2, kWordBold, kBreakNone), 1);
  ASSERT_EQ(book_add_word("d", 1, kWordRegular, kBreakParagraph), 1);
  const Word* w = book_words();
  EXPECT_STREQ(w[0].text, "ab");
  EXPECT_EQ(w[0].no_space_before, 1u);
  EXPECT_EQ(w[0].link, 3u);
  EXPECT_EQ(w[0].superscript, 1u);
  EXPECT_EQ(w[0].list_number, 7u);
  EXPECT_EQ(w[1].no_space_before, 0u);  // a break is never glued
  EXPECT_EQ(w[1].list_number, 0u);      // the number lands once
  book_close();
  EXPECT_EQ(book_word_count(), 0u);
}

// Preparing the word stream never touches a loaded one, and a prepared
// stream takes a book's words as a fresh one does, well past the room made.
TEST(BookWords, PrepareLeavesALoadedStreamAndFillsLikeAFreshOne) {
  book_close();
  add_words("one two three", 1);
  const Word* before = book_words();
  book_prepare(kBookPreparedWords);
  EXPECT_EQ(book_words(), before);
  ASSERT_EQ(book_word_count(), 3u);
  EXPECT_STREQ(book_words()[2].text, "three");
  book_close();
  book_prepare(kBookPreparedWords);
  EXPECT_EQ(book_word_count(), 0u);
  const int words = static_cast<int>(kBookPreparedWords) + 5000;
  for (int i = 0; i < words; i++) {
    std::string w = "w" + std::to_string(i);
    ASSERT_EQ(book_add_word(w.data(), w.size(), kWordRegular, kBreakNone), 1);
  }
  ASSERT_EQ(book_word_count(), static_cast<uint64_t>(words));
  EXPECT_STREQ(book_words()[0].text, "w0");
  EXPECT_STREQ(book_words()[words - 1].text, ("w" + std::to_string(words - 1)).c_str());
  book_close();
}

TEST(BookErrors, StoredCutAndPrinted) {
  testing::internal::CaptureStderr();
  book_set_error("Something failed");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "folivex: Something failed\n");
  EXPECT_STREQ(book_last_error(), "Something failed");
  std::string longer(600, 'x');
  testing::internal::CaptureStderr();
  book_set_error(longer.c_str());
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(strlen(book_last_error()), kBookErrorSize - 1);
}

TEST(BookOpen, MissingFilesReportTheMessageOfTheirKind) {
  struct Case {
    const char* name;
    const char* error;
  } cases[] = {
      {"x.pdf", "Cannot open the file"},  {"x.CBZ", "Cannot open the file"},
      {"x.xps", "Cannot open the file"},  {"x.mobi", "The file is not there"},
      {"x.azw3", "The file is not there"}, {"x.fb2", "The file is not there"},
      {"x.TXT", "The file is not there"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(book_open(fixture_epub(c.name).c_str()), 0);
    EXPECT_STREQ(book_last_error(), c.error);
    EXPECT_EQ(book_word_count(), 0u);
    EXPECT_EQ(book_is_fixed_layout(), 0u);
  }
}

}  // namespace
