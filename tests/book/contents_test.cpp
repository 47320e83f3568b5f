// Contents lists from navigation documents, NCX files and heading runs, and
// the phrase search over the word stream.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "book/book.h"
#include "book/book_fixtures.h"
#include "book/contents.h"
#include "book/epub.h"
#include "book/search.h"

namespace {

std::string contents_fixture(const char* name) { return fixture_path(std::string("contents/") + name); }

struct Row {
  uint32_t level;
  std::string text;
  bool operator==(const Row& o) const { return level == o.level && text == o.text; }
};

std::ostream& operator<<(std::ostream& os, const Row& r) { return os << r.level << " " << r.text; }

std::vector<Row> current_rows() {
  std::vector<Row> rows;
  for (uint32_t i = 0; i < contents_count(); ++i) rows.push_back({contents_rows()[i].extra, contents_rows()[i].text});
  return rows;
}

// The words from index `first` on, joined with spaces: what a row leads to.
std::string words_at(uint64_t first, int n) {
  std::string s;
  for (uint64_t i = first; i < book_word_count() && i < first + uint64_t(n); ++i) {
    if (!s.empty()) s += ' ';
    s += book_words()[i].text;
  }
  return s;
}

TEST(Contents, BooksMatchTheirOwnContentsDocuments) {
  std::map<std::string, std::vector<Row>> expected;
  std::ifstream in(contents_fixture("expected-contents.tsv"));
  std::string line;
  while (std::getline(in, line)) {
    size_t a = line.find('\t'), b = line.find('\t', a + 1);
    expected[line.substr(0, a)].push_back({uint32_t(std::stoul(line.substr(a + 1, b - a - 1))), line.substr(b + 1)});
  }
  ASSERT_EQ(expected.size(), 6u);
  for (const auto& [book, rows] : expected) {
    ASSERT_EQ(book_open(fixture_path(book).c_str()), 1) << book << ": " << book_last_error();
    EXPECT_EQ(book_toc_build(), rows.size()) << book;
    EXPECT_EQ(current_rows(), rows) << book;
    // Rows lead forward through the book.
    for (uint32_t i = 1; i < contents_count(); ++i)
      EXPECT_LE(contents_rows()[i - 1].value, contents_rows()[i].value) << book << " row " << i;
  }
}

TEST(Contents, RowsLeadToTheirChapters) {
  ASSERT_EQ(book_open(fixture_path("books/alice-in-wonderland.epub").c_str()), 1);
  ASSERT_EQ(book_toc_build(), 15u);
  EXPECT_EQ(words_at(contents_rows()[3].value, 2), "CHAPTER I.");
  EXPECT_EQ(words_at(contents_rows()[14].value, 2), "CHAPTER XII.");

  ASSERT_EQ(book_open(fixture_epub("pandoc-epub3.epub").c_str()), 1);
  ASSERT_EQ(book_toc_build(), 3u);
  EXPECT_EQ(words_at(contents_rows()[0].value, 2), "First Chapter");
  EXPECT_EQ(words_at(contents_rows()[1].value, 2), "Second Chapter");
  EXPECT_EQ(words_at(contents_rows()[2].value, 2), "Later Section");
}

TEST(Contents, NavigationDocumentAndNcx) {
  for (const char* name : {"nav.epub", "ncx.epub"}) {
    ASSERT_EQ(book_open(contents_fixture(name).c_str()), 1) << name << book_last_error();
    EXPECT_EQ(epub_contents_is_nav(), std::strcmp(name, "nav.epub") == 0 ? 1u : 0u);
    ASSERT_EQ(book_toc_build(), 4u) << name;
    // Landmarks, page lists, the title, an entry outside the spine and
    // entries without text give no rows.
    std::vector<Row> rows = {{0, "Chapter One"}, {1, "Deep & Inner"}, {2, "Third level"}, {0, "Missing fragment"}};
    EXPECT_EQ(current_rows(), rows) << name;
    const ContentsRow* r = contents_rows();
    EXPECT_EQ(words_at(r[0].value, 2), "Part One") << name;
    EXPECT_EQ(words_at(r[1].value, 2), "Deep anchor") << name;
    EXPECT_EQ(words_at(r[2].value, 2), "Sec tion") << name;
    // A fragment no element bears leads to the document's first word.
    EXPECT_EQ(r[3].value, epub_spine()[1].first_word) << name;
  }
}

TEST(Contents, HrefsResolveThroughTheSpine) {
  ASSERT_EQ(book_open(contents_fixture("nav.epub").c_str()), 1);
  EXPECT_EQ(toc_href_to_word("text/ch2.xhtml"), int64_t(epub_spine()[1].first_word));
  EXPECT_EQ(toc_href_to_word("text/ch1.xhtml#deep"), epub_anchor_word(0, "deep"));
  EXPECT_EQ(toc_href_to_word("./text/../text/ch1.xhtml"), 0);
  EXPECT_EQ(toc_href_to_word("text/appendix.xhtml"), -1);
  EXPECT_EQ(toc_href_to_word("text/nothing.xhtml#c1"), -1);
  EXPECT_EQ(toc_href_to_word("#c1"), -1);  // the contents document is not in the spine
  EXPECT_EQ(toc_href_to_word(nullptr), -1);
}

// Books found in the wild. One lists a file once per section in its spine:
// it is read once, and each section's row lands on its heading. Another
// names its documents from the wrong folder: a file name that only one
// spine document bears still leads there; one that two bear leads nowhere.
TEST(Contents, RepeatedSpineAndWrongFolderStillLeadToTheirPlaces) {
  ASSERT_EQ(book_open(fixture_path("wild/repeated-spine-once.epub").c_str()), 1) << book_last_error();
  uint64_t once = book_word_count();
  ASSERT_EQ(book_open(fixture_path("wild/repeated-spine.epub").c_str()), 1) << book_last_error();
  EXPECT_EQ(book_word_count(), once) << "the document is read once";
  EXPECT_EQ(epub_spine_count(), 1u);
  ASSERT_EQ(book_toc_build(), 6u);
  const char* numbers[] = {"One", "Two", "Three", "Four", "Five", "Six"};
  for (uint32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(words_at(contents_rows()[i].value, 2), std::string("Section ") + numbers[i]) << "row " << i;
  }
  // A link to a section of the one file lands on its heading too.
  const Word* words = book_words();
  for (uint64_t k = 0; k < book_word_count(); ++k) {
    if (!words[k].link) continue;
    int64_t target = book_link_target(words[k].link);
    ASSERT_GE(target, 0);
    EXPECT_EQ(std::string(words[target].text), "Section");
  }

  ASSERT_EQ(book_open(fixture_path("wild/wrong-folder.epub").c_str()), 1) << book_last_error();
  ASSERT_EQ(book_toc_build(), 5u);
  const std::vector<std::pair<std::string, std::string>> want = {
      {"Welcome", "Welcome"}, {"Introduction", "Introduction"}, {"Usage", "Usage"},
      {"More Usage", "More Usage"}, {"Reference", "Reference"}};
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(contents_rows()[i].text, want[i].first);
    EXPECT_EQ(words_at(contents_rows()[i].value, want[i].second == "More Usage" ? 2 : 1), want[i].second);
  }
}

TEST(Contents, LabelsAreCleaned) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"  Chapter\n  One ", "Chapter One"},
      {"Tom &amp; Jerry", "Tom & Jerry"},
      {"a&nbsp;&nbsp;b", "a b"},
      {"\t\r\n ", ""},
      {"", ""},
      {"&#8217;tis", "\xe2\x80\x99tis"},
  };
  char out[kContentsTextSize];
  for (const Case& c : cases) {
    toc_text_clean(c.in, std::strlen(c.in), out);
    EXPECT_STREQ(out, c.out) << c.in;
  }
  std::string long_label = std::string(254, 'x') + "\xc3\xa4 tail";  // "ä" across the 255-byte cut
  toc_text_clean(long_label.data(), long_label.size(), out);
  EXPECT_EQ(std::strlen(out), 254u);
  std::string spaced = std::string(254, 'y') + " z";  // cut right after the space: it is dropped
  toc_text_clean(spaced.data(), spaced.size(), out);
  EXPECT_EQ(std::strlen(out), 254u);
}

TEST(Contents, HeadingRuns) {
  ASSERT_EQ(book_open(contents_fixture("headings.epub").c_str()), 1);
  EXPECT_EQ(book_toc_build(), 0u);  // no contents document
  contents_from_headings();
  // The second "Part One" repeats the run before it and is left out.
  std::vector<Row> rows = {{0, "Part One"}, {0, "Section Two"}};
  EXPECT_EQ(current_rows(), rows);
  EXPECT_EQ(contents_rows()[0].value, 0u);
  EXPECT_EQ(words_at(contents_rows()[1].value, 1), "Sec");
}

TEST(Contents, TableLimits) {
  contents_clear();
  for (uint32_t i = 0; i < 600; ++i) contents_add(std::to_string(i).c_str(), i, 0);
  EXPECT_EQ(contents_count(), kContentsMax);
  EXPECT_STREQ(contents_rows()[511].text, "511");
  contents_add(nullptr, 1, 0);
  EXPECT_EQ(contents_count(), kContentsMax);
  contents_clear();
  contents_add(nullptr, 7, 3);
  contents_add(std::string(300, 'a').c_str(), 8, 0);
  ASSERT_EQ(contents_count(), 2u);
  EXPECT_STREQ(contents_rows()[0].text, "");
  EXPECT_EQ(contents_rows()[0].extra, 3u);
  EXPECT_EQ(std::strlen(contents_rows()[1].text), 255u);
  // Not a PDF: the outline gives nothing.
  contents_from_pdf_outline();
  EXPECT_EQ(contents_count(), 0u);
}

class Search : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(book_open(contents_fixture("headings.epub").c_str()), 1); }
  std::vector<std::string> find(const char* query, uint32_t max = 50) {
    std::vector<uint64_t> hits(max + 1, UINT64_MAX);
    uint32_t n = book_search_words(query, hits.data(), max);
    EXPECT_EQ(hits[max], UINT64_MAX) << "wrote past max";
    std::vector<std::string> found;
    for (uint32_t i = 0; i < n; ++i) found.push_back(words_at(hits[i], 3));
    return found;
  }
};

TEST_F(Search, TermsMatchInsideConsecutiveWords) {
  // "old man" finds "old [image] man", "Old Mannheim.", "old mannequins.", and three "old man".
  std::vector<std::string> hits = find("old man");
  ASSERT_EQ(hits.size(), 6u);
  EXPECT_EQ(hits[0].substr(0, 4), "old ");  // across the image word
  EXPECT_EQ(hits[1], "Old Mannheim. Deep");
  EXPECT_EQ(hits[2], "old mannequins. old");
  EXPECT_EQ(find("OLD   MAN\t").size(), 6u);
  EXPECT_EQ(find("nheim").size(), 1u);
  EXPECT_EQ(find("old man", 2).size(), 2u);
  EXPECT_EQ(find("Part One Again").size(), 1u);
  EXPECT_EQ(find("Mannheim Old").size(), 0u);
}

TEST_F(Search, Limits) {
  uint64_t hits[4];
  EXPECT_EQ(book_search_words(nullptr, hits, 4), 0u);
  EXPECT_EQ(book_search_words("", hits, 4), 0u);
  EXPECT_EQ(book_search_words("  \t ", hits, 4), 0u);
  EXPECT_EQ(book_search_words("old", hits, 0), 0u);
  EXPECT_EQ(book_search_words("old", nullptr, 4), 0u);
  // Terms past the 16th are ignored: the book has a run of 20 "la".
  std::string sixteen;
  for (int i = 0; i < 16; ++i) sixteen += "la ";
  EXPECT_EQ(find(sixteen.c_str()).size(), 5u);
  EXPECT_EQ(find((sixteen + "zzzz").c_str()).size(), 5u);
  EXPECT_EQ(find((sixteen + "la").c_str()).size(), 5u);
  EXPECT_EQ(find((sixteen + "la").c_str(), 3).size(), 3u);
  // A query longer than 255 bytes is cut there.
  std::string cut = std::string(255, ' ') + "old";
  EXPECT_EQ(book_search_words(cut.c_str(), hits, 4), 0u);
  // A phrase longer than the book finds nothing.
  EXPECT_EQ(book_search_words("a b c d e f g h i j k l m n o p", hits, 4), 0u);
}

// The search's folded copy of the book is built from runs of texts stored
// one after another; where they are not (a text block filled up, a long
// word stored on its own, an image word), every word must still be found
// where a word-by-word test finds it.
TEST(SearchRuns, HitsMatchAWordByWordTestAcrossTextBlocks) {
  book_close();
  const std::string alone = std::string(300 * 1024, 'y') + "NeedleEnd";  // stored on its own
  std::vector<std::string> texts;
  for (int i = 0; i < 130000; ++i) {  // about 1.3 MiB of texts: a second block
    if (i % 997 == 0) texts.push_back(i % 2 ? "NEEDLE" : "xneedlex");
    else if (i == 50000) texts.push_back(alone);
    else texts.push_back("Word" + std::to_string(i));
  }
  for (size_t i = 0; i < texts.size(); ++i) {
    uint32_t style = i == 70001 ? kWordImage : kWordRegular;
    std::string text = style == kWordImage ? "\x01needle.png" : texts[i];
    ASSERT_EQ(book_add_word(text.data(), text.size(), style, kBreakNone), 1);
  }
  std::vector<uint64_t> want;
  for (uint64_t k = 0; k < book_word_count(); ++k) {
    if (book_words()[k].style == kWordImage) continue;
    std::string folded = book_words()[k].text;
    for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (folded.find("needle") != std::string::npos) want.push_back(k);
  }
  ASSERT_GT(want.size(), 130u);
  std::vector<uint64_t> hits(want.size() + 1);
  uint32_t n = book_search_words("needle", hits.data(), static_cast<uint32_t>(hits.size()));
  hits.resize(n);
  EXPECT_EQ(hits, want);
  uint64_t last[1];
  ASSERT_EQ(book_search_words("word129999", last, 1), 1u);
  EXPECT_EQ(last[0], 129999u);
  book_close();
}

}  // namespace
