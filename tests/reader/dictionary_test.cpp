// The dictionary pop-up on the test platform: the lookup word taken from a
// selection, the vocabulary lines, the article shown until one gesture, and
// the failures that must lose no more than they have to.
#include "reader/dictionary.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "book/dict_fixtures.h"
#include "display/framebuffer.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "reader/open.h"
#include "reader/reader_session.h"
#include "support/screen_png.h"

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
      {"Äiti sanoi", "Äiti"},  // only ASCII capitals are lowered here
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
