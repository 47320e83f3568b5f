#include "book/epub.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "book/book.h"
#include "book/cover.h"
#include "book_fixtures.h"
#include "support/read_file.h"

namespace {

struct Expected {
  std::string book, title, author;
  uint64_t words;
  std::vector<std::string> spine;
};

// Title, author, word count and spine of every good book, counted by the
// fixture script from the XHTML text on its own.
std::vector<Expected> expected_books() {
  std::vector<Expected> out;
  for (const auto& f : read_tsv_rows(fixture_path("expected.tsv"), 5)) {
    out.push_back({f[0], f[1], f[2], std::stoull(f[3]), split_list_field(f[4])});
  }
  return out;
}

int64_t find_word(const char* text, uint64_t from = 0) {
  for (uint64_t i = from; i < book_word_count(); i++)
    if (strcmp(book_words()[i].text, text) == 0) return int64_t(i);
  return -1;
}

TEST(EpubOpen, BooksMatchTheirIndependentCount) {
  const std::map<std::string, std::string> languages = {
      {"books/alice-in-wonderland.epub", "en"}, {"books/pride-and-prejudice.epub", "en"},
      {"books/seitseman-veljesta.epub", "fi"},  {"books/the-law.epub", "en"},
      {"epub/pandoc-epub2.epub", "en-GB"},  // too short to judge: the package's stands
      {"epub/pandoc-epub3.epub", "en-GB"},      {"epub/handmade.epub", "en"},
  };
  auto books = expected_books();
  ASSERT_EQ(books.size(), languages.size());
  for (const Expected& e : books) {
    SCOPED_TRACE(e.book);
    ASSERT_EQ(book_open(fixture_path(e.book).c_str()), 1) << book_last_error();
    EXPECT_EQ(book_title(), e.title);
    EXPECT_EQ(book_author(), e.author);
    EXPECT_EQ(book_language(), languages.at(e.book));
    EXPECT_EQ(book_word_count(), e.words);
    EXPECT_STREQ(book_last_error(), "");
    ASSERT_EQ(epub_spine_count(), e.spine.size());
    for (size_t i = 0; i < e.spine.size(); i++) {
      EXPECT_EQ(epub_spine()[i].path, e.spine[i]);
      if (i > 0) {
        EXPECT_GE(epub_spine()[i].first_word, epub_spine()[i - 1].first_word);
      }
    }
    EXPECT_NE(book_archive(), nullptr);
    EXPECT_EQ(epub_contents_text() != nullptr, e.book != "epub/handmade.epub");
  }
  book_close();
}

TEST(EpubOpen, SeedBookCovers) {
  struct Case {
    const char* book;
    int cover;
  } cases[] = {
      {"books/alice-in-wonderland.epub", 1}, {"books/pride-and-prejudice.epub", 0},  // no images at all
      {"books/seitseman-veljesta.epub", 1},  {"books/the-law.epub", 1},
      {"epub/pandoc-epub3.epub", 0},         {"epub/handmade.epub", 0},
  };
  std::vector<uint8_t> grey(120 * 180);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.book);
    std::fill(grey.begin(), grey.end(), 0);
    EXPECT_EQ(epub_cover(fixture_path(c.book).c_str(), grey.data(), 120, 180), c.cover);
    if (!c.cover) continue;
    // A drawn picture: not a blank page.
    uint64_t dark = 0;
    for (uint8_t v : grey) dark += v < 200;
    EXPECT_GT(dark, grey.size() / 20);
  }
}

TEST(EpubOpen, SeedBookLinksAndChapters) {
  ASSERT_EQ(book_open(fixture_path("books/pride-and-prejudice.epub").c_str()), 1);
  EXPECT_EQ(book_words()[0].break_before, kBreakChapter);
  for (uint32_t s = 0; s < epub_spine_count(); s++) {
    uint64_t first = epub_spine()[s].first_word;
    if (first < book_word_count()) {
      EXPECT_EQ(book_words()[first].break_before, kBreakChapter) << s;
    }
  }
  // Every internal link of the book leads somewhere inside it.
  ASSERT_GT(epub_link_count(), 10u);
  int resolved = 0;
  for (uint32_t l = 1; l <= epub_link_count(); l++) {
    int64_t target = book_link_target(l);
    EXPECT_LT(target, int64_t(book_word_count()));
    if (target >= 0) resolved++;
  }
  EXPECT_GT(resolved, 10);
  book_close();
}

TEST(EpubOpen, PandocBooks) {
  for (const char* name : {"pandoc-epub2.epub", "pandoc-epub3.epub"}) {
    SCOPED_TRACE(name);
    bool epub3 = strstr(name, "epub3") != nullptr;
    ASSERT_EQ(book_open(fixture_epub(name).c_str()), 1) << book_last_error();
    // Contents: the navigation document wins in EPUB 3, the NCX stands in EPUB 2.
    ASSERT_NE(epub_contents_text(), nullptr);
    EXPECT_EQ(epub_contents_is_nav(), epub3 ? 1u : 0u);
    EXPECT_NE(strstr(epub_contents_text(), epub3 ? "<nav" : "<ncx"), nullptr);
    EXPECT_STREQ(epub_contents_folder(), "EPUB/");

    const Word* w = book_words();
    int64_t alpha = find_word("Alpha"), beta = find_word("Beta"), gamma = find_word("Gamma");
    ASSERT_GE(alpha, 0);
    EXPECT_EQ(w[alpha].list_number, 1u);
    EXPECT_EQ(w[alpha + 1].list_number, 0u);
    EXPECT_EQ(w[beta].list_number, 2u);
    EXPECT_EQ(w[gamma].list_number, 3u);
    EXPECT_EQ(w[find_word("bullet")].list_number, 0u);
    EXPECT_EQ(w[find_word("First")].style, kWordHeading);
    EXPECT_EQ(w[find_word("world")].style, kWordBold);
    EXPECT_EQ(w[find_word("italic")].style, kWordItalic);

    int64_t image = find_word("\x01" "EPUB/media/file0.png");
    ASSERT_GE(image, 0);
    EXPECT_EQ(w[image].style, kWordImage);

    // Links between files, to a section inside a file, and to the footnote.
    int64_t second = find_word("second");
    ASSERT_GT(w[second].link, 0u);
    EXPECT_EQ(book_link_target(w[second].link), find_word("Second"));
    int64_t list_link = find_word("list");
    EXPECT_EQ(book_link_target(w[list_link].link), find_word("Later"));
    int64_t start_link = find_word("start");
    EXPECT_EQ(book_link_target(w[start_link].link), find_word("First"));
    int64_t note_ref = find_word("here.") + 1;
    ASSERT_GT(w[note_ref].link, 0u);
    EXPECT_EQ(w[note_ref].no_space_before, 1u);
    int64_t note = book_link_target(w[note_ref].link);
    ASSERT_GE(note, 0);
    EXPECT_STREQ(w[note].text, "The");
    EXPECT_EQ(w[note].list_number, 1u);  // the notes' own ordered list
    EXPECT_EQ(book_link_target(w[note + 3].link), note_ref);  // the back link
    EXPECT_EQ(w[find_word("web")].link, 0u);
    EXPECT_EQ(w[find_word("mail")].link, 0u);
  }
  book_close();
}

TEST(EpubOpen, LinkTargetsAndSkippedSpineItems) {
  ASSERT_EQ(book_open(fixture_epub("handmade.epub").c_str()), 1) << book_last_error();
  ASSERT_EQ(epub_spine_count(), 2u);  // the linear="no" item is not read
  EXPECT_EQ(find_word("Hidden"), -1);
  const Word* w = book_words();
  EXPECT_EQ(book_link_target(w[find_word("to")].link), find_word("Middle"));
  EXPECT_EQ(book_link_target(w[find_word("hidden")].link), -1);
  EXPECT_EQ(book_link_target(w[find_word("end")].link), find_word("The"));
  // A fragment that no element bears: the first word of its document.
  EXPECT_EQ(book_link_target(w[find_word("nowhere")].link), int64_t(epub_spine()[1].first_word));
  EXPECT_EQ(book_link_target(w[find_word("back")].link), 0);
  // An id after the book's last word leads to that last word.
  EXPECT_EQ(book_link_target(w[find_word("last")].link), int64_t(book_word_count()) - 1);
  EXPECT_EQ(book_link_target(0), -1);
  EXPECT_EQ(book_link_target(epub_link_count() + 1), -1);
  EXPECT_EQ(epub_anchor_word(0, "top"), 0);
  EXPECT_EQ(epub_anchor_word(1, "top"), -1);
  book_close();
  EXPECT_EQ(epub_link_count(), 0u);
  EXPECT_EQ(book_link_target(1), -1);
}

// Pages written in the code page they declare, or in UTF-16, read as the
// characters meant; a page that declares windows-1252 but is UTF-8 stays
// UTF-8; the package's title likewise.
TEST(EpubOpen, PagesInOtherEncodingsReadAsTheirCharacters) {
  ASSERT_EQ(book_open(fixture_path("wild/encodings.epub").c_str()), 1) << book_last_error();
  EXPECT_STREQ(book_meta()->title, "Caf\u00e9 \u201cNoir\u201d");
  std::string text;
  for (uint64_t i = 0; i < book_word_count(); i++) text += std::string(book_words()[i].text) + " ";
  EXPECT_EQ(text,
            "Caf\u00e9 \u201cquoted\u201d \u2013 \u2026 \u20ac5 Fa\u00e7ade cr\u00e8me "
            "\u041f\u0440\u0438\u0432\u0435\u0442 \u043c\u0438\u0440 \u00c6r\u00f8 \u2014sixteen\u2014 "
            "na\u00efve \u201cutf8\u201d ");
  book_close();
}

std::vector<std::string> words_of_book() {
  std::vector<std::string> words;
  for (uint64_t i = 0; i < book_word_count(); i++) words.emplace_back(book_words()[i].text);
  return words;
}

struct FailCase {
  const char* file;
  const char* error;
};

TEST(EpubOpen, BrokenBooksGiveTheirMessageAndNoWords) {
  const FailCase cases[] = {
      {"no-container.epub", "No EPUB container.xml"},
      {"no-rootfile.epub", "No OPF rootfile"},
      {"missing-opf.epub", "Missing OPF"},
      {"spine-image.epub", "Unresolved or unsupported spine item"},
      {"itemref-no-idref.epub", "No readable XHTML text (DRM, malformed or unsupported EPUB)"},
      {"no-words.epub", "No readable XHTML text (DRM, malformed or unsupported EPUB)"},
      {"too-many-words.epub", "Book exceeds 2M words"},
      {"all-damaged.epub", "Missing or unsupported spine item"},
      {"not-a-zip.epub", "Unsupported ZIP directory / ZIP64"},
      {"truncated-before-package.epub", "This file is incomplete or damaged"},
      {"truncated.epub", "This file is incomplete or damaged"},  // half: no chapter is whole
      {"zip64.epub", "Unsupported ZIP directory / ZIP64"},
      {"tiny.epub", "File too large or too small"},
      {"no-such-book.epub", "Cannot open book"},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.file);
    // A good book first: a failed open must leave nothing of it behind.
    ASSERT_EQ(book_open(fixture_epub("handmade.epub").c_str()), 1);
    EXPECT_EQ(book_open(fixture_epub(c.file).c_str()), 0);
    EXPECT_STREQ(book_last_error(), c.error);
    EXPECT_EQ(book_word_count(), 0u);  // also when some words had been read
    EXPECT_EQ(epub_spine_count(), 0u);
    EXPECT_EQ(epub_link_count(), 0u);
    EXPECT_EQ(book_archive(), nullptr);
    EXPECT_STREQ(book_language(), "");
    EXPECT_STREQ(book_title(), "");
  }
}

// A chapter whose member cannot be read stands as one line; the chapters
// around it open as usual.
TEST(EpubOpen, AnUnreadableChapterIsOneLineAndTheRestOpens) {
  const char* const damaged[] = {"damaged-member.epub", "spine-missing-doc.epub", "encrypted-doc.epub",
                                 "method12-doc.epub", "wrong-size-doc.epub", "cut-one-byte.epub"};
  ASSERT_EQ(book_open(fixture_epub("handmade.epub").c_str()), 1);
  std::vector<std::string> whole = words_of_book();
  for (const char* file : damaged) {
    SCOPED_TRACE(file);
    ASSERT_EQ(book_open(fixture_epub(file).c_str()), 1) << book_last_error();
    EXPECT_STREQ(book_last_error(), "");
    EXPECT_STREQ(book_title(), "Hand Made");
    ASSERT_EQ(epub_spine_count(), 2u);
    std::vector<std::string> words = words_of_book();
    uint64_t second = epub_spine()[1].first_word;
    ASSERT_LE(second, words.size());
    // The first chapter whole, as in the good book.
    EXPECT_EQ(std::vector<std::string>(words.begin(), words.begin() + long(second)),
              std::vector<std::string>(whole.begin(), whole.begin() + long(second)));
    std::string rest;
    for (uint64_t i = second; i < words.size(); i++) rest += (rest.empty() ? "" : " ") + words[i];
    bool cut = std::string(file) == "cut-one-byte.epub";
    EXPECT_EQ(rest, cut ? "Two starts here. Middle of two. back last" : kEpubUnreadablePart);
  }
  book_close();
}

// The over-budget chapters of a book that points forty names at one 16 MB
// document stand as lines; the ones read before the budget ran out open.
TEST(EpubOpen, ChaptersPastTheTextBudgetAreLines) {
  ASSERT_EQ(book_open(fixture_epub("spine-bomb.epub").c_str()), 1) << book_last_error();
  ASSERT_EQ(epub_spine_count(), 40u);
  std::vector<std::string> words = words_of_book();
  size_t lines = 0, chapters = 0;
  for (uint32_t k = 0; k < 40; k++) {
    const std::string& first = words[epub_spine()[k].first_word];
    if (first == "word") chapters++;
    if (first == "This") lines++;
  }
  EXPECT_EQ(chapters, 33u);  // 33 x 16,000,0xx bytes fit in 512 MiB
  EXPECT_EQ(lines, 7u);
  book_close();
}

TEST(EpubOpen, MetadataTitleOrTheFileName) {
  ASSERT_EQ(book_open(fixture_epub("no-title.epub").c_str()), 1);
  EXPECT_STREQ(book_title(), "no-title.epub");
  EXPECT_STREQ(book_author(), "A. Maker");
  book_close();
  opf_read_metadata(
      "<package><metadata><dc:title>  Spaced\n   Out &amp; In  </dc:title><dc:title>Second</dc:title>"
      "<dc:creator/><dc:language>fi-FI-extra-long-tag</dc:language></metadata></package>");
  EXPECT_STREQ(book_title(), "Spaced Out & In");
  EXPECT_STREQ(book_author(), "");
  EXPECT_STREQ(book_language(), "fi-FI-extra-lon");
}

}  // namespace
