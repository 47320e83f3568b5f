#include "reader/layout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "reader/layout_fixture.h"
#include "reader/line_geometry.h"

namespace {

std::string repeat(const std::string& text, int times, const char* prefix = "") {
  std::string out = prefix;
  for (int i = 0; i < times; i++) out += text;
  return out;
}

const float kTop56 = 72 + 56;

}  // namespace

TEST(Layout, EmptyBookHasOnePageAndNoLines) {
  layout_test_book("");
  layout_test_params();
  ASSERT_EQ(layout_paginate(56), kLayoutOk);
  EXPECT_EQ(layout().page_count, 1u);
  EXPECT_EQ(layout().line_count, 0u);
  EXPECT_EQ(layout().page_starts[0], 0u);
  EXPECT_EQ(layout().params.font_size, 56u);
}

TEST(Layout, ParagraphsFillLinesAndJustifyAllButTheirLast) {
  layout_test_book(repeat("the quick brown fox jumps over a lazy dog ", 8, "|") + "|" +
                   repeat("pack my box with five dozen liquor jugs ", 6));
  layout_test_params();
  ASSERT_EQ(layout_paginate(56), kLayoutOk);
  layout_check_invariants("two paragraphs");
  const Layout& lay = layout();
  ASSERT_GT(lay.line_count, 4u);
  EXPECT_EQ(lay.lines[0].y, kTop56);
  EXPECT_EQ(lay.lines[0].first_word, 0u);
  int unjustified = 0;
  for (uint64_t k = 0; k < lay.line_count; k++) unjustified += !lay.lines[k].justify;
  EXPECT_EQ(unjustified, 2);  // the last line of each paragraph
  // Line advance is line spacing x size; a paragraph adds 0.48 x size.
  EXPECT_FLOAT_EQ(lay.lines[1].y - lay.lines[0].y, 1.08f * 56);
  for (uint64_t k = 1; k < lay.line_count; k++) {
    if (book_words()[lay.lines[k].first_word].break_before == kBreakParagraph && lay.lines[k].first_offset == 0) {
      EXPECT_NEAR(lay.lines[k].y - lay.lines[k - 1].y, 1.08f * 56 + 0.48f * 56, 1e-3);
    }
  }

  layout_test_params(64, 108, 1);
  ASSERT_EQ(layout_paginate(56), kLayoutOk);
  for (uint64_t k = 0; k < layout().line_count; k++) EXPECT_EQ(layout().lines[k].justify, 0);
}

TEST(Layout, ChapterStartsANewPageOnlyWhenThePageHasLines) {
  layout_test_book("^#One ^Text starts here |more ^#Two |body");
  layout_test_params();
  ASSERT_EQ(layout_paginate(56), kLayoutOk);
  layout_check_invariants("chapters");
  const Layout& lay = layout();
  // "One" opens page 0 (no second page for a chapter start on an empty page);
  // "Text" and "Two" each open a page.
  ASSERT_EQ(lay.page_count, 3u);
  EXPECT_EQ(lay.page_starts[1], 1u);
  EXPECT_EQ(lay.lines[1].y, kTop56);  // no paragraph gap at the top
  EXPECT_EQ(book_words()[lay.lines[lay.page_starts[2]].first_word].text, std::string("Two"));
  // A heading advances by 1.35 x the line advance.
  EXPECT_NEAR(lay.lines[lay.page_starts[2] + 1].y - lay.lines[lay.page_starts[2]].y,
              1.35f * 1.08f * 56 + 0.48f * 56, 1e-3);
}

TEST(Layout, HeadingsAreNeitherHyphenatedNorJustified) {
  layout_test_book(repeat("#characteristically #hyphenation ", 12, "^") + "|" +
                   repeat("characteristically hyphenation ", 12));
  layout_test_params();
  ASSERT_EQ(layout_paginate(56), kLayoutOk);
  layout_check_invariants("headings");
  const Layout& lay = layout();
  bool body_split = false;
  for (uint64_t k = 0; k < lay.line_count; k++) {
    const LayoutLine& line = lay.lines[k];
    if (book_words()[line.first_word].style == kWordHeading) {
      EXPECT_EQ(line.split_len, 0);
      EXPECT_EQ(line.justify, 0);
    } else {
      body_split = body_split || line.split_len > 0;
    }
  }
  EXPECT_TRUE(body_split);
}

TEST(Layout, SplitWordTailOpensTheNextLine) {
  layout_test_book(repeat("characteristically ", 40, "|"));
  layout_test_params();
  ASSERT_EQ(layout_paginate(56), kLayoutOk);
  layout_check_invariants("splits");
  const Layout& lay = layout();
  int tails = 0;
  for (uint64_t k = 1; k < lay.line_count; k++) {
    const LayoutLine& prev = lay.lines[k - 1];
    if (!prev.split_len) continue;
    tails++;
    EXPECT_EQ(lay.lines[k].first_word, prev.end_word - 1);
    EXPECT_EQ(lay.lines[k].first_offset, prev.split_len);
    EXPECT_EQ(prev.justify, 1);  // a line ending in a hyphen is spread
  }
  EXPECT_GT(tails, 3);

  // No hyphenation for a language without patterns.
  layout_test_book(repeat("characteristically ", 40, "|"), "de");
  ASSERT_EQ(layout_paginate(56), kLayoutOk);
  for (uint64_t k = 0; k < layout().line_count; k++) EXPECT_EQ(layout().lines[k].split_len, 0);
}

TEST(Layout, OverwideWordsAndGluedWords) {
  // A word wider than the column is cut where its head fits, with a "-", and
  // goes on over as many lines as it needs: none of it runs off the page.
  std::string wide = repeat("m", 60);
  layout_test_book("|a " + wide + " characteristically and so on");
  layout_test_params();
  ASSERT_EQ(layout_paginate(56), kLayoutOk);
  layout_check_invariants("wide word");
  const Layout& lay = layout();
  ASSERT_GE(lay.line_count, 3u);
  // "a" and a hyphenated head, then the rest of the word cut to the column.
  EXPECT_EQ(lay.lines[0].end_word, 2u);
  EXPECT_EQ(lay.lines[1].first_word, 1u);
  EXPECT_EQ(lay.lines[1].end_word, 2u);
  EXPECT_EQ(lay.lines[1].first_offset, lay.lines[0].split_len);
  EXPECT_GT(lay.lines[1].split_len, lay.lines[1].first_offset + 10);
  EXPECT_LE(lay.lines[1].width, 1072 - 128);
  EXPECT_EQ(lay.lines[2].first_word, 1u);
  EXPECT_EQ(lay.lines[2].first_offset, lay.lines[1].split_len);

  // Links and dashed runs break after a slash or a dash, which then stands
  // without a "-"; a cut between letters of other scripts keeps whole
  // characters.
  struct Case {
    const char* what;
    std::string word;
    const char* lang;
    std::string head_ends;  // the last bytes of the first head, "-" included when drawn
  };
  const Case cases[] = {
      {"link", "https://example.com/" + repeat("segment/", 12) + "end", "en", "/"},
      {"em dashes", repeat("important\u2014unimportant\u2014", 4), "en", "\u2014"},
      {"cyrillic", repeat("\u0436", 80), "ru", "\u0436-"},
      {"longer than a piece", repeat("x", 5000), "de", "x-"},
      // Stray continuation bytes are Latin-1 letters each, as drawn.
      {"stray bytes", "ab" + repeat("\xB0", 120), "xx", "\xB0-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    layout_test_book("|" + c.word, c.lang);
    ASSERT_EQ(layout_paginate(56), kLayoutOk);
    layout_check_invariants(c.what);
    ASSERT_GE(lay.line_count, 2u);
    LineWalker walker;
    line_walk_begin(&walker, lay.lines[0]);
    LinePiece piece;
    ASSERT_TRUE(line_walk_next(&walker, &piece));
    std::string drawn(piece.text, piece.length);
    ASSERT_GE(drawn.size(), c.head_ends.size());
    EXPECT_EQ(drawn.substr(drawn.size() - c.head_ends.size()), c.head_ends) << drawn;
    // The pieces of all lines put back together are the word.
    std::string whole;
    for (uint64_t k = 0; k < lay.line_count; k++) {
      line_walk_begin(&walker, lay.lines[k]);
      ASSERT_TRUE(line_walk_next(&walker, &piece));
      std::string text(piece.text, piece.length);
      if (k + 1 < lay.line_count && layout_head_takes_hyphen(c.word.c_str(), lay.lines[k].split_len)) text.pop_back();
      whole += text;
    }
    EXPECT_EQ(whole, c.word);
  }

  // A run of glued words that does not fit moves to the next line whole;
  // too wide alone there, it is cut where the line is full (inside its wide
  // word, with no hyphenation point to help) and goes on over the next lines.
  std::string line_of_words = repeat("word ", 5);
  layout_test_book("|" + line_of_words + "+" + wide + " +," + " after", "de");
  ASSERT_EQ(layout_paginate(56), kLayoutOk);
  layout_check_invariants("glued");
  EXPECT_EQ(layout().lines[0].end_word, 4u);
  EXPECT_LE(layout().lines[0].width, 1072 - 128);
  EXPECT_EQ(layout().lines[1].first_word, 4u);
  EXPECT_EQ(layout().lines[1].end_word, 6u);
  EXPECT_GT(layout().lines[1].split_len, 0u);
  EXPECT_EQ(layout().lines[1].gap_count, 0u);
  EXPECT_LE(layout().lines[1].width, 1072 - 128);
  EXPECT_EQ(layout().lines[2].first_word, 5u);
  EXPECT_EQ(layout().lines[2].first_offset, layout().lines[1].split_len);

  // A link made of glued pieces (as a tag inside a URL leaves it), in a book
  // without hyphenation, a CJK paragraph and an over-long pre line: none passes
  // the margin, and the CJK and code cuts show no "-".
  layout_test_book("|see https://live-systems.org/ +" + repeat("gitweb/", 8) + " +" + repeat("manual", 12) + " +. done",
                   "xx");
  ASSERT_EQ(layout_paginate(56), kLayoutOk);
  layout_check_invariants("glued link");
  EXPECT_GE(layout().line_count, 3u);
  layout_test_book("|" + repeat("\u543e\u8f29\u306f\u732b\u3067\u3042\u308b\u3002", 12), "ja");
  ASSERT_EQ(layout_paginate(56), kLayoutOk);
  layout_check_invariants("cjk");
  ASSERT_GE(layout().line_count, 3u);
  for (uint64_t k = 0; k + 1 < layout().line_count; k++) {
    LineWalker walker;
    LinePiece piece;
    line_walk_begin(&walker, layout().lines[k]);
    ASSERT_TRUE(line_walk_next(&walker, &piece));
    EXPECT_NE(piece.text[piece.length - 1], '-') << "line " << k;
    if (k > 0) EXPECT_NE(std::string(piece.text, 3), "\u3002") << "a full stop never opens line " << k;
  }
}

// Glued runs near the end of a line: a quote mark, a bold word and a closing
// quote, or a bracket around a link, are measured together; a run alone and
// too wide breaks at a hyphenation point of a later word of it.
TEST(Layout, GluedRunsAreMeasuredWhole) {
  std::string text = "|";
  for (int k = 0; k < 60; k++) {
    text += repeat("plain ", k % 7 + 1) + "\" +stretch +\" more ( +WWW +) " + repeat("x", k % 5 + 1) + " ";
  }
  for (int margin : {24, 64, 144}) {
    layout_test_book(text);
    layout_test_params(static_cast<uint32_t>(margin));
    for (uint32_t size : {28u, 42u, 56u, 80u}) {
      ASSERT_EQ(layout_paginate(size), kLayoutOk);
      layout_check_invariants(("margin " + std::to_string(margin) + " size " + std::to_string(size)).c_str());
    }
  }
  // Alone and too wide: the run is cut at a point of its later word.
  layout_test_book("|( +" + repeat("m", 15) + " +characteristically +) tail");
  layout_test_params();
  ASSERT_EQ(layout_paginate(56), kLayoutOk);
  layout_check_invariants("alone");
  EXPECT_EQ(layout().lines[0].end_word, 3u);
  EXPECT_GT(layout().lines[0].split_len, 0);
  EXPECT_EQ(layout().lines[1].first_word, 2u);
}

// A line taller than an empty page goes on that page: no pages without lines.
TEST(Layout, TallLinesOnATinyScreenStillRiseAPageAtATime) {
  ScreenSizeForTest screen(600, 150);
  layout_test_book(repeat("some words ", 20, "|"));
  layout_test_params(24);
  ASSERT_EQ(layout_paginate(56), kLayoutOk);
  layout_check_invariants("tiny screen");
  EXPECT_EQ(layout().page_count, layout().line_count);
}

TEST(Layout, ImagesFitThePageAndSkipUnreadableOnes) {
  ASSERT_EQ(book_open(FOLIVEX_TEST_DIR "/fixtures/images/images.epub"), 1) << book_last_error();
  layout_test_params();
  for (uint32_t size : {28u, 56u, 110u}) {
    ASSERT_EQ(layout_paginate(size), kLayoutOk);
    layout_check_invariants(("images at " + std::to_string(size)).c_str());
  }
  const Layout& lay = layout();
  uint64_t images = 0, sized = 0;
  for (uint64_t w = 0; w < book_word_count(); w++) {
    if (book_words()[w].style != kWordImage) continue;
    images++;
    sized += !layout_test_image_skipped(w);
  }
  uint64_t image_lines = 0;
  for (uint64_t k = 0; k < lay.line_count; k++) image_lines += book_words()[lay.lines[k].first_word].style == kWordImage;
  EXPECT_GT(images, sized);  // the fixture has broken and missing images
  EXPECT_EQ(image_lines, sized);
  // The image that claims 30000 x 30000 pixels, more than any picture may
  // decode to, takes no room: no empty gap stands where it cannot be drawn.
  int64_t huge = -1;
  for (uint64_t w = 0; w < book_word_count(); w++)
    if (book_words()[w].style == kWordImage && std::strstr(book_words()[w].text, "huge.png")) huge = int64_t(w);
  ASSERT_GE(huge, 0);
  EXPECT_TRUE(layout_test_image_skipped(uint64_t(huge)));
  for (uint64_t k = 0; k < lay.line_count; k++) EXPECT_NE(lay.lines[k].first_word, uint64_t(huge));
  book_close();
}

TEST(Layout, OutOfMemoryKeepsThePartialLayout) {
  layout_test_book(repeat("the quick brown fox jumps over a lazy dog ", 30, "|"));
  layout_test_params();
  layout_free();
  layout_limit_lines_for_test(5);
  EXPECT_EQ(layout_paginate(56), kLayoutOutOfMemory);
  layout_limit_lines_for_test(0);
  EXPECT_EQ(layout().line_count, 5u);
  EXPECT_EQ(layout().page_starts[0], 0u);
  ASSERT_EQ(layout_paginate(56), kLayoutOk);
  EXPECT_GT(layout().line_count, 5u);
}

// The invariants over every seed book at three text sizes, and at a
// landscape screen.
TEST(LayoutSeedBooks, InvariantsHoldAtThreeSizes) {
  const char* books[] = {"alice-in-wonderland.epub", "pride-and-prejudice.epub", "seitseman-veljesta.epub",
                         "the-law.epub"};
  for (const char* name : books) {
    std::string path = std::string(FOLIVEX_TEST_DIR) + "/fixtures/books/" + name;
    ASSERT_EQ(book_open(path.c_str()), 1) << path << ": " << book_last_error();
    layout_test_params();
    for (uint32_t size : {28u, 56u, 110u}) {
      ASSERT_EQ(layout_paginate(size), kLayoutOk);
      layout_check_invariants((std::string(name) + " at " + std::to_string(size)).c_str());
      EXPECT_GT(layout().page_count, 1u);
      if (HasFatalFailure()) return;
    }
    {
      ScreenSizeForTest landscape(1448, 1072);
      layout_test_params(24, 180, 1);
      ASSERT_EQ(layout_paginate(40), kLayoutOk);
      layout_check_invariants((std::string(name) + " landscape").c_str());
    }
    book_close();
  }
}

// Books found in the wild: a file listed once per section lays out as the
// same book listed once; glued runs, a shell session, a table and a
// definition list keep every invariant at each size and margin, and each
// line of the session starts a line of its own and is never spread.
TEST(LayoutWildBooks, RepeatedSpineGluedRunsAndCodeBlocks) {
  const std::string wild = std::string(FOLIVEX_TEST_DIR) + "/fixtures/wild/";
  layout_test_params();
  ASSERT_EQ(book_open((wild + "repeated-spine-once.epub").c_str()), 1) << book_last_error();
  ASSERT_EQ(layout_paginate(42), kLayoutOk);
  uint64_t once_pages = layout().page_count;
  ASSERT_EQ(book_open((wild + "repeated-spine.epub").c_str()), 1) << book_last_error();
  ASSERT_EQ(layout_paginate(42), kLayoutOk);
  EXPECT_EQ(layout().page_count, once_pages);

  ASSERT_EQ(book_open((wild + "structure.epub").c_str()), 1) << book_last_error();
  for (uint32_t margin : {24u, 64u, 144u}) {
    for (uint32_t size : {28u, 44u, 56u, 80u, 110u}) {
      layout_test_params(margin);
      ASSERT_EQ(layout_paginate(size), kLayoutOk);
      layout_check_invariants(("structure margin " + std::to_string(margin) + " size " + std::to_string(size)).c_str());
      if (HasFatalFailure()) return;
    }
  }
  layout_test_params();
  ASSERT_EQ(layout_paginate(56), kLayoutOk);
  const Layout& lay = layout();
  const Word* words = book_words();
  std::vector<std::string> session;
  for (uint64_t k = 0; k < lay.line_count; k++) {
    const LayoutLine& line = lay.lines[k];
    if (!words[line.first_word].preformatted) continue;
    EXPECT_EQ(line.justify, 0);
    std::string text;
    for (uint64_t w = line.first_word; w < line.end_word; w++) text += (w > line.first_word ? " " : "") + std::string(words[w].text);
    session.push_back(text);
  }
  EXPECT_EQ(session, (std::vector<std::string>{"$ tar xf hello-2.10.tar.gz", "$ cd hello-2.10",
                                               "$ ./configure --prefix=/usr/local", "$ make", "$ make install"}));
}

// Code and tables read as written: words of pre text are never hyphenated
// (a line too wide is cut without a mark), each pre line starts at its
// source indent (tabs to the next multiple of 8) in space widths, and table
// rows are never spread, their cells at least two spaces apart.
TEST(LayoutWildBooks, CodeKeepsItsIndentAndTablesTheirColumns) {
  const std::string path = std::string(FOLIVEX_TEST_DIR) + "/fixtures/wild/code.epub";
  ASSERT_EQ(book_open(path.c_str()), 1) << book_last_error();
  const Word* words = book_words();
  int cell_starts = 0;
  for (uint64_t k = 0; k < book_word_count(); k++) cell_starts += words[k].table_cell == kTableCellStart;
  EXPECT_EQ(cell_starts, 12) << "three later cells in each of four rows";
  for (uint32_t margin : {24u, 64u, 144u}) {
    for (uint32_t size : {28u, 44u, 80u, 110u}) {
      layout_test_params(margin);
      ASSERT_EQ(layout_paginate(size), kLayoutOk);
      layout_check_invariants(("code margin " + std::to_string(margin) + " size " + std::to_string(size)).c_str());
      if (HasFatalFailure()) return;
      const Layout& lay = layout();
      const float space = line_space_width(static_cast<int>(size));
      std::vector<float> indents;
      int cell_gaps = 0;
      for (uint64_t k = 0; k < lay.line_count; k++) {
        const LayoutLine& line = lay.lines[k];
        const Word& first = words[line.first_word];
        LineWalker walker;
        LinePiece piece, previous{};
        line_walk_begin(&walker, line);
        bool opening = true;
        while (line_walk_next(&walker, &piece)) {
          const Word& w = words[piece.word];
          if (w.preformatted) {
            std::string drawn(piece.text, piece.length);
            EXPECT_EQ(drawn, std::string(w.text).substr(piece.first ? line.first_offset : 0, piece.length))
                << "code drawn as written, no hyphen: " << drawn;
          }
          if (!opening && w.table_cell == kTableCellStart && !w.no_space_before) {
            EXPECT_GE(piece.x - (previous.x + previous.width), 2 * space - 0.01f) << w.text;
            cell_gaps++;
          }
          EXPECT_LE(piece.x + piece.width, static_cast<float>(1072 - margin) + 0.05f) << "past the margin: " << w.text;
          previous = piece;
          opening = false;
        }
        if (first.preformatted && line.first_offset == 0 && first.break_before != kBreakNone) {
          line_walk_begin(&walker, line);
          ASSERT_TRUE(line_walk_next(&walker, &piece));
          indents.push_back((piece.x - static_cast<float>(margin)) / space);
        }
        if (first.table_cell) EXPECT_EQ(line.justify, 0);
      }
      // def, 4 spaces, 8 spaces, a tab, 4 spaces, none (at sizes where the
      // column holds half of an 8-space indent).
      std::vector<float> want = {0, 4, 8, 8, 4, 0};
      ASSERT_EQ(indents.size(), want.size());
      for (size_t n = 0; n < want.size(); n++) {
        float most = 0.5f * layout_text_width() / space;
        EXPECT_NEAR(indents[n], std::min(want[n], most), 1e-3) << "pre line " << n;
      }
      EXPECT_GE(cell_gaps, 6) << "cell gaps inside lines";
    }
  }
}
