#include "reader/hyphen.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>
#include "reader/hyph_trie.h"
#include "support/requirement.h"

namespace {

std::vector<uint32_t> points_of(const char* word, int max = kHyphLayoutPoints) {
  uint32_t out[kHyphLayoutPoints + 8];
  int n = hyph_break_points(word, out, max);
  return std::vector<uint32_t>(out, out + n);
}

using Points = std::vector<uint32_t>;

// Tests load lists of their own as English: switching off first makes the
// next load rebuild from the built-in list.
int load_fresh(const char* code) {
  hyph_load_patterns(nullptr);
  return hyph_load_patterns(code);
}

// Each test leaves hyphenation off, as a fresh process has it: a list of a
// test's own left in force as English would hyphenate every English book a
// later test opens.
class Hyphen : public ::testing::Test {
 protected:
  void TearDown() override { hyph_load_patterns(nullptr); }
};

}  // namespace

TEST_F(Hyphen, EnglishBreakPoints) {
  ASSERT_EQ(load_fresh("en"), kHyphEnglish);
  struct Case {
    const char* word;
    Points points;
  };
  const Case cases[] = {
      {"hyphenation", {2, 6}},
      {"typesetting", {4, 7}},
      {"characteristically", {4, 6, 9, 11, 13}},
      {"computer", {3}},  // "compu-ter" would leave two letters after the break
      {"well-known", {}},  // only "well" is looked at
      {"Hyphenation", {2, 6}},
      {"HYPHENATION.", {2, 6}},
      {"(hyphenation", {3, 7}},  // ASCII punctuation before the word is skipped
      {"\xe2\x80\x9chyphenation", {}},  // a typographic quote is not
      {"...", {}},
      {"", {}},
      {"hyph\xc3\xa9nation", {}},  // stops at the é: "hyph" is too short
  };
  for (const Case& c : cases) EXPECT_EQ(points_of(c.word), c.points) << c.word;
  EXPECT_EQ(points_of("characteristically", 2), (Points{4, 6}));
  EXPECT_EQ(hyph_break_points("hyphenation", nullptr, 0), 0);
}

TEST_F(Hyphen, FinnishBreakPointsCountBytes) {
  ASSERT_EQ(load_fresh("fi"), kHyphFinnish);
  EXPECT_EQ(points_of("kirjoittaa"), (Points{3, 7}));            // kir-joit-taa
  EXPECT_EQ(points_of("seitsem\xc3\xa4n"), (Points{4, 6}));       // seit-se-män
  // Ää-nes-tää: the capital folds to ä and each ä counts two bytes.
  EXPECT_EQ(points_of("\xc3\x84\xc3\xa4nest\xc3\xa4\xc3\xa4"), (Points{4, 7}));
  EXPECT_EQ(points_of("talo"), Points{});                         // fewer than 5 letters
  EXPECT_EQ(points_of("kala"), Points{});
  // Finnish leaves two letters after a break, English three.
  EXPECT_EQ(points_of("kalakukko"), (Points{2, 4, 7}));
}

TEST_F(Hyphen, LanguageChoiceAndReloading) {
  struct Case {
    const char* code;
    int language;
  };
  const Case cases[] = {{"en", 1}, {"EN-us", 1}, {"en_GB", 1}, {"fi", 2}, {"Fi-FI", 2}, {"fin", 2},
                        {"de", 0},  {"e", 0},     {"", 0},      {nullptr, 0}};
  for (const Case& c : cases) EXPECT_EQ(hyph_load_patterns(c.code), c.language) << (c.code ? c.code : "null");

  ASSERT_EQ(hyph_load_patterns("de"), kHyphNone);
  EXPECT_EQ(points_of("hyphenation"), Points{});

  ASSERT_EQ(hyph_load_patterns("en"), kHyphEnglish);
  EXPECT_EQ(hyph_pattern_count(), 4938);
  ASSERT_EQ(hyph_load_patterns("fi"), kHyphFinnish);
  EXPECT_EQ(hyph_pattern_count(), 286);

  // The same language again keeps the table in force (here a list of our own).
  const char own[] = "c1d\n";
  ASSERT_EQ(hyph_load_list(kHyphEnglish, own, std::strlen(own)), kHyphEnglish);
  ASSERT_EQ(hyph_load_patterns("en-US"), kHyphEnglish);
  EXPECT_EQ(hyph_pattern_count(), 1);
  EXPECT_EQ(points_of("abcdefg"), (Points{3}));
  // Another language rebuilds it; so does the same one after hyphenation was off.
  ASSERT_EQ(hyph_load_patterns("fi"), kHyphFinnish);
  EXPECT_EQ(hyph_pattern_count(), 286);
  ASSERT_EQ(hyph_load_list(kHyphEnglish, own, std::strlen(own)), kHyphEnglish);
  ASSERT_EQ(hyph_load_patterns("sv"), kHyphNone);
  ASSERT_EQ(hyph_load_patterns("en"), kHyphEnglish);
  EXPECT_EQ(hyph_pattern_count(), 4938);
}

TEST_F(Hyphen, PatternListParsing) {
  std::string list =
      "\r\n\n"
      "c1d\r\n"           // CR dropped
      "x y1z\n"           // a space skips the line
      "123\n"             // no letters
      "\n\n"
      "\xc3\xa4" "1b\n"   // ä is one character: the digit stands before b
      "1e\n"
      "c2d\n" +           // the same letters again: the first line stands, and both count
      std::string(64, 'q') + "1r\n" +  // letters past 63 bytes: skipped
      "f1g";                           // last line without LF
  ASSERT_EQ(hyph_load_list(kHyphEnglish, list.data(), list.size()), kHyphEnglish);
  EXPECT_EQ(hyph_pattern_count(), 5);
  EXPECT_EQ(points_of("abcdefghijk"), (Points{3, 4, 6}));  // c1d, 1e, f1g
  EXPECT_EQ(points_of("xxyzxyz"), Points{});
  EXPECT_EQ(points_of("xx\xc3\xa4" "bxxx"), (Points{4}));
  // A 63-byte pattern is stored, and never matched (substrings stop at 60 bytes).
  std::string longest = std::string(63, 'q') + "\n";
  ASSERT_EQ(hyph_load_list(kHyphEnglish, longest.data(), longest.size()), kHyphEnglish);
  EXPECT_EQ(hyph_pattern_count(), 1);
  // The digit buffer must keep one spare byte: "a1b" needs 3 of 2 x 0 + 16.
  ASSERT_EQ(hyph_load_list(kHyphEnglish, "", 0), kHyphEnglish);
  EXPECT_EQ(hyph_pattern_count(), 0);
}

// The tables made at build time are the tries the carried lists make when
// read at run time, slot for slot, and hyphenate a book's words the same.
TEST_F(Hyphen, BuiltTablesAreTheListsAsReadAtRunTime) {
  struct Case {
    const char* code;
    int language;
    const char* list;
    const char* words;
  };
  const Case cases[] = {
      {"en", kHyphEnglish, "hyph-en-us.pat.txt", "/fixtures/hyph/fi-words.txt"},
      {"fi", kHyphFinnish, "hyph-fi.pat.txt", "/fixtures/hyph/fi-words.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    std::ifstream in(std::string(FOLIVEX_SOURCE_DIR) + "/resources/hyph/" + c.list, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(text.size(), 1000u);
    HyphTrieData read;
    hyph_trie_build(text.data(), text.size(), &read);
    const HyphTrie* built = hyph_builtin_trie(c.language);
    ASSERT_NE(built, nullptr);
    ASSERT_EQ(built->slot_count, read.base.size());
    EXPECT_EQ(built->pattern_count, read.pattern_count);
    EXPECT_EQ(built->longest, read.longest);
    EXPECT_TRUE(std::equal(read.code.begin(), read.code.end(), built->code));
    EXPECT_TRUE(std::equal(read.base.begin(), read.base.end(), built->base));
    EXPECT_TRUE(std::equal(read.check.begin(), read.check.end(), built->check));
    EXPECT_TRUE(std::equal(read.digits_at.begin(), read.digits_at.end(), built->digits_at));
    EXPECT_TRUE(std::equal(read.digits.begin(), read.digits.end(), built->digits));

    // The Finnish seed book's words and the dictionary's English ones.
    std::vector<std::string> words = {"hyphenation", "characteristically", "uncharacteristically",
                                      "incomprehensibilities", "seitsem\xc3\xa4n", "kalakukko"};
    std::ifstream list(std::string(FOLIVEX_TEST_DIR) + c.words);
    for (std::string w; std::getline(list, w);) words.push_back(w);
    std::ifstream dict("/usr/share/dict/american-english");
    for (std::string w; std::getline(dict, w) && words.size() < 40000;) words.push_back(w);
    ASSERT_GT(words.size(), 1000u);
    std::vector<Points> from_built, from_list;
    ASSERT_EQ(load_fresh(c.code), c.language);
    for (const std::string& w : words) from_built.push_back(points_of(w.c_str()));
    ASSERT_EQ(hyph_load_list(c.language, text.data(), text.size()), c.language);
    for (const std::string& w : words) from_list.push_back(points_of(w.c_str()));
    for (size_t i = 0; i < words.size(); i++) ASSERT_EQ(from_built[i], from_list[i]) << words[i];
  }
}

TEST_F(Hyphen, LongWordsAreCutAt120Letters) {
  ASSERT_EQ(load_fresh("en"), kHyphEnglish);
  std::string word;
  while (word.size() < 400) word += "hyphenation";
  uint32_t out[64];
  int n = hyph_break_points(word.c_str(), out, 64);
  ASSERT_GT(n, 20);
  for (int i = 0; i < n; i++) EXPECT_LE(out[i], 117u);
}

// Every pattern list against pyphen, an independent Liang implementation
// reading the same file, over whole word lists.
namespace {

void sweep(const char* language, const char* pattern_file, int right, const std::string& word_file) {
  std::string script = std::string(FOLIVEX_TEST_DIR) + "/reader/hyph_reference.py";
  std::string command = "/usr/bin/python3 '" + script + "' '" + pattern_file + "' 2 " + std::to_string(right) +
                        " '" + word_file + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char chunk[65536];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, got);
  int status = pclose(pipe);
  if (status != 0 && output.find("No module named 'pyphen'") != std::string::npos) {
    SKIP_OR_FAIL_IN_CI("python3-pyphen is not installed");
  }
  ASSERT_EQ(status, 0) << output.substr(0, 500);

  ASSERT_EQ(load_fresh(language), language[0] == 'f' ? kHyphFinnish : kHyphEnglish);
  std::istringstream lines(output);
  std::string line;
  int words = 0, differences = 0;
  while (std::getline(lines, line)) {
    size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    std::string word = line.substr(0, tab);
    std::string expected = line.substr(tab + 1);
    uint32_t out[kHyphLayoutPoints];
    int n = hyph_break_points(word.c_str(), out, kHyphLayoutPoints);
    // Byte offsets to character positions.
    std::string got;
    for (int i = 0; i < n; i++) {
      int chars = 0;
      for (uint32_t b = 0; b < out[i]; b++) chars += (static_cast<unsigned char>(word[b]) & 0xC0) != 0x80;
      if (i) got += ',';
      got += std::to_string(chars);
    }
    words++;
    if (got != expected && ++differences <= 20) ADD_FAILURE() << word << ": ours " << got << ", pyphen " << expected;
  }
  EXPECT_EQ(differences, 0);
  std::printf("%s sweep: %d words\n", language, words);
  EXPECT_GT(words, 1000);
}

}  // namespace

TEST(HyphenSweep, EnglishMatchesPyphenOverTheDictionary) {
  const char* dict = "/usr/share/dict/american-english";
  std::ifstream in(dict);
  if (!in) SKIP_OR_FAIL_IN_CI(std::string(dict) + " is missing (package wamerican)");
  // Lower-case words of five or more letters a-z (no names, no possessives).
  std::string word_file = testing::TempDir() + "hyph-en-words.txt";
  std::ofstream out(word_file);
  std::string word;
  while (std::getline(in, word)) {
    if (word.size() < 5) continue;
    bool plain = true;
    for (char c : word) plain = plain && c >= 'a' && c <= 'z';
    if (plain) out << word << '\n';
  }
  out.close();
  sweep("en", FOLIVEX_SOURCE_DIR "/resources/hyph/hyph-en-us.pat.txt", 3, word_file);
}

// The Finnish words are those of the Finnish seed book (fixture script beside
// the list). The rules here and pyphen's agree on these: both lower-case,
// both leave two letters before and after a break, and the list holds only
// the letters that are taken (a-z, ä, ö, å), so no word is cut short.
TEST(HyphenSweep, FinnishMatchesPyphenOverABookOfWords) {
  sweep("fi", FOLIVEX_SOURCE_DIR "/resources/hyph/hyph-fi.pat.txt", 2,
        std::string(FOLIVEX_TEST_DIR) + "/fixtures/hyph/fi-words.txt");
}
