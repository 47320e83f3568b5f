// The dictionary pop-up on the test platform: the lookup word taken from a
// selection, the vocabulary lines, the article shown until one gesture, and
// the failures that must lose no more than they have to.
#include "reader/dictionary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "book/dict.h"
#include "book/dict_fixtures.h"
#include "display/framebuffer.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "reader/open.h"
#include "reader/reader_session.h"
#include "settings/vocabulary.h"
#include "support/screen_png.h"
#include "ui/text_fit.h"

namespace {

namespace fs = std::filesystem;

TEST(DictionaryWord, FirstRunOfWordCharactersInLowerCase) {
  struct Case {
    std::string text;
    std::string word;
  } cases[] = {
      {"Running", "running"},
      {"(Running), fast", "running"},
      {"several words here", "several"},
      {"word, next", "word"},
      {"mother-in-law's house", "mother-in-law's"},
      {"Äiti sanoi", "äiti"},
      {"Žúžú.", "žúžú"},
      {"ΛΌΓΟΣ, КНИГА", "λόγοσ"},
      {"Λόγος.", "λόγος"},  // written as a reader writes it; lookups fold "ς" themselves
      // Typographic quotation marks, dashes and the ellipsis are not part of
      // the word; U+2019 is, between two letters only.
      {"\u201cHello,\u201d she said", "hello"},
      {"\u2018quoted\u2019", "quoted"},
      {"cat\u2019s whiskers", "cat\u2019s"},
      {"\u00abbonjour\u00bb", "bonjour"},
      {"yes\u2014no", "yes"},
      {"wait\u2026", "wait"},
      {"end\u2013to", "end"},
      {"\u2019twas", "twas"},
      {"12 34 !?", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    char word[kDictionaryWordMax + 1];
    size_t n = dictionary_lookup_word(c.text.data(), c.text.size(), word);
    EXPECT_EQ(std::string(word, n), c.word) << c.text;
    EXPECT_EQ(word[n], 0);
  }
  // 79 bytes at most, cut on a character: 39 two-byte letters and "a" fit,
  // a 40th two-byte letter would not.
  std::string accents;
  for (int i = 0; i < 39; ++i) accents += "\u00e9";
  char word[kDictionaryWordMax + 1];
  std::string text = "a" + accents + "\u00e9\u00e9";
  EXPECT_EQ(dictionary_lookup_word(text.data(), text.size(), word), 79u);
  text = accents + "\u00e9\u00e9";
  EXPECT_EQ(dictionary_lookup_word(text.data(), text.size(), word), 78u);
}

TEST(DictionaryWord, PhraseIsTheWordsUpToPunctuation) {
  struct Case {
    std::string text;
    std::string phrase;
  } cases[] = {
      {"A capella,", "a capella"},
      {"  (a\n  capella)  singing", "a capella"},
      {"Žúžú\u00a0Žúžú!", "žúžú žúžú"},
      {"one", "one"},
      {"cat\u2019s  whiskers", "cat\u2019s whiskers"},
      {"12 34", ""},
      // Whole words only: the word that would pass 79 bytes is left out.
      {std::string(70, 'a') + " " + std::string(10, 'b'), std::string(70, 'a')},
  };
  for (const Case& c : cases) {
    char phrase[kDictionaryWordMax + 1];
    size_t n = dictionary_lookup_phrase(c.text.data(), c.text.size(), phrase);
    EXPECT_EQ(std::string(phrase, n), c.phrase) << c.text;
    EXPECT_EQ(phrase[n], 0);
  }
}

TEST(DictionaryWord, VocabularyLineCutsAndCleans) {
  char line[kVocabularyLineSize];
  dictionary_vocabulary_line(line, sizeof line, "run", 1700000123, "/mnt/us/documents/a/The Law.epub");
  EXPECT_STREQ(line, "run\t1700000123\tThe Law.epub\n");
  dictionary_vocabulary_line(line, sizeof line, "run", 5, nullptr);
  EXPECT_STREQ(line, "run\t5\t\n");
  // Word at 60 bytes and book name at 70, on character boundaries; TAB, CR
  // and LF in the name become spaces.
  std::string word;
  for (int i = 0; i < 40; ++i) word += "\u00e4";
  std::string book = "/x/Tab\there\r\nname " + std::string(60, 'b') + "\u00e9.epub";
  dictionary_vocabulary_line(line, sizeof line, word.c_str(), 7, book.c_str());
  std::string expected_book = "Tab here  name " + std::string(55, 'b');
  EXPECT_EQ(std::string(line), word.substr(0, 60) + "\t7\t" + expected_book + "\n");
  // A line that cannot fit is written empty.
  char tiny[8];
  dictionary_vocabulary_line(tiny, sizeof tiny, "running", 1700000000, nullptr);
  EXPECT_STREQ(tiny, "");
}

// The pop-up with the small test dictionary installed and The Law open.
class DictionaryPopup : public ReaderSession {
 protected:
  void SetUp() override {
    ReaderSession::SetUp();
    open("the-law.epub");
    dict_copy(dict_fixture_dir(), "edge", data.host("/mnt/us/documents/dictionaries"), "edge");
  }
  // The pop-up for text, closed by one scripted tap.
  void popup(const std::string& text) {
    tap(500, 700);
    reader_dictionary_popup(text.data(), text.size());
    EXPECT_EQ(platform_test_remaining(), 0) << "the pop-up did not take its gesture";
  }
  std::string vocabulary() { return data.read(kVocabularyPath); }
  std::string article() { return data.read(kDictionaryArticlePath); }
  // What a recogniser reads on the article screen below the header.
  std::string screen_text() { return ocr_framebuffer(0, 230, screen_width(), 600, data.root() + "/screen.png"); }
};

TEST_F(DictionaryPopup, EachLookupAddsAVocabularyLine) {
  popup("Running");
  popup("(Running),");
  std::string line = "running\t" + std::to_string(kTestEpoch) + "\tthe-law.epub\n";
  EXPECT_EQ(vocabulary().substr(0, line.size()), line);
  ASSERT_EQ(vocabulary().size(), 2 * line.size()) << vocabulary();
  EXPECT_EQ(vocabulary().substr(line.size(), 8), "running\t");
  EXPECT_EQ(article(), "Edge Cases\n(run)\nmove fast on foot\nalso: jog, sprint\n\n");
  std::string text = screen_text();
  EXPECT_NE(text.find("Edge Cases"), std::string::npos) << text;
  EXPECT_NE(text.find("also: jog"), std::string::npos) << text;
}

TEST_F(DictionaryPopup, LongWordIsLookedUpBy79BytesAndListedBy60) {
  std::string word(100, 'q');
  popup(word);
  EXPECT_EQ(article(), "No definition found for '" + std::string(79, 'q') + "'.\n");
  EXPECT_EQ(vocabulary().substr(0, 61), std::string(60, 'q') + "\t");
}

TEST_F(DictionaryPopup, UnknownWordShowsNoDefinition) {
  popup("Zebra");
  EXPECT_EQ(article(), "No definition found for 'zebra'.\n");
  std::string text = screen_text();
  EXPECT_NE(text.find("No definition found for 'zebra'."), std::string::npos) << text;
}

TEST_F(DictionaryPopup, NoWordLooksUpNothingAndListsNothing) {
  popup("1984 !? ");
  EXPECT_EQ(article(), "No definition found for ''.\n");
  EXPECT_FALSE(data.exists(kVocabularyPath));
}

TEST_F(DictionaryPopup, FailedVocabularyWriteLosesOnlyTheLine) {
  // A folder where the file should be: it cannot be opened for appending.
  fs::create_directories(data.host(kVocabularyPath));
  popup("running");
  EXPECT_EQ(article(), "Edge Cases\n(run)\nmove fast on foot\nalso: jog, sprint\n\n");
  EXPECT_NE(screen_text().find("Edge Cases"), std::string::npos);
}

TEST_F(DictionaryPopup, CapitalsAndPhrasesFindTheirHeadwords) {
  dict_copy(dict_fixture_dir(), "cesky", data.host("/mnt/us/documents/dictionaries/cesky"), "cesky");
  const std::string n = "Česká zkouška\n";
  struct Case {
    const char* selection;
    std::string article;
    const char* listed;
  } cases[] = {
      {"Žúžú", n + "zvuk větru\n\n", "žúžú\t"},
      {"A capella, sung", n + "zpěv bez doprovodu nástrojů\n\n", "a capella\t"},
      // Not a headword as a whole: the first word.
      {"a cat sat", n + "the indefinite article (English)\n\n", "a\t"},
      // The parts of a hyphenated word within a phrase do not stand for the phrase.
      {"Řeka-x a", "řeka\n" + n + "vodní tok\n\n", "řeka-x\t"},
  };
  for (const Case& c : cases) {
    fs::remove(data.host(kVocabularyPath));
    popup(c.selection);
    EXPECT_EQ(article(), c.article) << c.selection;
    EXPECT_EQ(vocabulary().substr(0, std::strlen(c.listed)), c.listed) << c.selection;
  }
}

// The long article of the Czech fixture, in pages.
class DictionaryPages : public DictionaryPopup {
 protected:
  void SetUp() override {
    DictionaryPopup::SetUp();
    dict_copy(dict_fixture_dir(), "cesky", data.host("/mnt/us/documents/dictionaries"), "cesky");
    ASSERT_GT(dict_lookup("dlouhý", kDictionaryArticlePath), 0);
    text_ = article();
    pages_ = dictionary_article_draw("dlouhý", text_.data(), text_.size(), 0);
  }
  std::string text_;
  int pages_ = 0;
};

// Rows of text drawn between top and bottom: runs of rows with ink, an
// accent a few blank rows above its letter belonging to the letter's row.
int text_rows(int top, int bottom) {
  constexpr int kAccentGap = 5;
  int rows = 0;
  int blank = kAccentGap;
  for (int y = top; y < bottom; ++y) {
    bool ink = false;
    for (int x = 0; x < screen_width() && !ink; ++x) ink = fb_state().pixels[static_cast<size_t>(y) * screen_width() + x] < 128;
    if (ink && blank >= kAccentGap) rows++;
    blank = ink ? 0 : blank + 1;
  }
  return rows;
}

TEST_F(DictionaryPages, EveryLineOfALongArticleIsOnSomePage) {
  ASSERT_GE(pages_, 3);
  // The pages together draw every wrapped line once, and each has its mark.
  int expected = 1;  // the dictionary's name
  for (int line = 1; line <= 90; ++line) {
    std::string text = std::to_string(line) + ". řádek dlouhého hesla, které se nevejde na jednu obrazovku a musí se listovat.";
    expected += ui_wrapped_line_count(text.data(), text.size(), 0, 40, screen_width() - 96);
  }
  int drawn = 0;
  for (int p = 0; p < pages_; ++p) {
    fb_clear();
    EXPECT_EQ(dictionary_article_draw("dlouhý", text_.data(), text_.size(), p), pages_);
    drawn += text_rows(230, screen_height() - 80);
    EXPECT_EQ(text_rows(screen_height() - 80, screen_height()), 1) << "page mark of page " << p;
  }
  EXPECT_EQ(drawn, expected);
  // The second page goes on where the first one stopped.
  fb_clear();
  dictionary_article_draw("dlouhý", text_.data(), text_.size(), 1);
  std::string second = ocr_framebuffer(0, 230, screen_width(), 600, data.root() + "/page.png");
  EXPECT_NE(second.find("se listovat"), std::string::npos) << second;
  EXPECT_NE(second.find("10."), std::string::npos) << second;
}

TEST_F(DictionaryPages, PageKeysSwipesAndBottomTapsTurnAndOnlyTheLastKeyCloses) {
  // A page key per page: the last one closes the article and nothing is
  // left over for the screen below.
  for (int p = 0; p < pages_; ++p) key_press(kKeyNextPage);
  reader_dictionary_show("dlouhý");
  EXPECT_EQ(platform_test_remaining(), 0);
  EXPECT_EQ(platform_test_ran_dry(), 0);
  // Back a page at the first page waits; a swipe to the left, a tap near the
  // bottom and a page key turn; a swipe up turns too; a tap in the middle
  // closes. The tap after it is left for whatever comes next.
  key_press(kKeyPreviousPage);
  touch(900, 700, 300, 720, 120);
  tap(500, screen_height() - 150);
  touch(500, 1100, 520, 600, 150);
  tap(500, 700);
  tap(500, 700);
  reader_dictionary_show("dlouhý");
  EXPECT_EQ(platform_test_remaining(), 3);  // the last tap's down, move and up
}

TEST_F(DictionaryPages, PageDownFromTheVocabularyStaysInTheArticle) {
  std::ofstream(data.host(kVocabularyPath)) << "dlouhý\t1\tbook.epub\n";
  tap(500, 300);  // the first row of the list
  for (int p = 0; p < pages_; ++p) key_press(kKeyNextPage);
  settings_vocabulary();
  EXPECT_EQ(platform_test_remaining(), 0);
  EXPECT_EQ(platform_test_ran_dry(), 0);
}

TEST_F(DictionaryPopup, ArticleThatCannotBeWrittenShowsNothing) {
  popup("running");
  fb_clear();
  // "/tmp" is now a file: the article file can be neither made nor read.
  fs::remove_all(data.host("/tmp"));
  std::ofstream(data.host("/tmp")) << "not a folder";
  // Nothing is shown and no gesture is waited for (a wait here would find
  // the script empty and end the session).
  reader_dictionary_popup("cat", 3);
  EXPECT_EQ(platform_test_ran_dry(), 0);
  std::string png = data.root() + "/blank.png";
  ASSERT_TRUE(fb_save_png(png.c_str()));
  GreyImage img = load_grey_png(png);
  int ink = 0;
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x) ink += img.at(x, y) < 128;
  EXPECT_EQ(ink, 0);
}

}  // namespace
