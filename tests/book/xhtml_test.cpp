#include "book/xhtml.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "book/book.h"
#include "book/epub.h"

namespace {

// Read one document body as spine document 0 of a fresh book.
std::vector<Word> read_body(const std::string& body, const char* folder = "OEBPS/") {
  book_close();
  std::string doc = "<html><head><title>T</title></head><body>" + body + "</body></html>";
  EXPECT_EQ(xhtml_read_document(doc.data(), doc.size(), 0, folder), 1);
  return std::vector<Word>(book_words(), book_words() + book_word_count());
}

std::vector<std::string> texts(const std::vector<Word>& words) {
  std::vector<std::string> out;
  for (const Word& w : words) out.emplace_back(w.text);
  return out;
}

using Strings = std::vector<std::string>;

TEST(Xhtml, InlineTagsGlueWordsButWhiteSpaceAndBreaksDoNot) {
  auto w = read_body("<p>Hello<b>world</b> again</p>");
  ASSERT_EQ(texts(w), (Strings{"Hello", "world", "again"}));
  EXPECT_EQ(w[1].no_space_before, 1u);
  EXPECT_EQ(w[1].style, kWordBold);
  EXPECT_EQ(w[2].no_space_before, 0u);

  w = read_body("<p><b>One</b></p><p><i>Two</i>x</p><b>a</b><br/><b>b</b>");
  ASSERT_EQ(texts(w), (Strings{"One", "Two", "x", "a", "b"}));
  EXPECT_EQ(w[1].break_before, kBreakParagraph);
  EXPECT_EQ(w[1].no_space_before, 0u);  // a paragraph's first word is never glued
  EXPECT_EQ(w[2].no_space_before, 1u);
  EXPECT_EQ(w[4].break_before, kBreakLine);  // a br starts a line, not a paragraph
  EXPECT_EQ(w[4].no_space_before, 0u);
}

TEST(Xhtml, BreaksAndStyles) {
  auto w = read_body("<p>One</p><p>Two</p><h2>Big <i>Title</i></h2>After <b><i>both</i></b> <em>it</em>");
  ASSERT_EQ(texts(w), (Strings{"One", "Two", "Big", "Title", "After", "both", "it"}));
  EXPECT_EQ(w[0].break_before, kBreakChapter);
  EXPECT_EQ(w[1].break_before, kBreakParagraph);
  EXPECT_EQ(w[2].style, kWordHeading);
  EXPECT_EQ(w[3].style, kWordHeading);  // heading outranks italic
  EXPECT_EQ(w[4].style, kWordRegular);
  EXPECT_EQ(w[4].break_before, kBreakParagraph);  // a heading ends with a break
  EXPECT_EQ(w[5].style, kWordBold);               // bold outranks italic
  EXPECT_EQ(w[6].style, kWordItalic);
}

// Code blocks keep their lines, table cells and definition lists their parts.
TEST(Xhtml, PreTablesAndDefinitionListsKeepTheirStructure) {
  auto w = read_body("<p>Run:</p><pre>\n$ tar xf <b>hello</b>.tar.gz\n$ cd hello\n\n$ make</pre><p>Done</p>");
  ASSERT_EQ(texts(w), (Strings{"Run:", "$", "tar", "xf", "hello", ".tar.gz", "$", "cd", "hello", "$", "make", "Done"}));
  const uint32_t want_breaks[] = {kBreakChapter, kBreakParagraph, 0, 0, 0, 0, kBreakLine, 0, 0,
                                  kBreakParagraph, 0, kBreakParagraph};
  for (size_t k = 0; k < w.size(); k++) {
    SCOPED_TRACE(w[k].text);
    EXPECT_EQ(w[k].break_before, want_breaks[k]);
    EXPECT_EQ(w[k].preformatted, k >= 1 && k <= 10 ? 1u : 0u);
  }
  EXPECT_EQ(w[5].no_space_before, 1u);  // glue inside a line still holds

  w = read_body("<table><caption>Files</caption><tr><th>Name</th><th>Size</th></tr>"
                "<tr><td>alpha</td><td>12</td></tr></table>After"
                "<dl><dt>Term</dt><dd>Meaning <i>here</i></dd></dl>");
  ASSERT_EQ(texts(w), (Strings{"Files", "Name", "Size", "alpha", "12", "After", "Term", "Meaning", "here"}));
  const uint32_t table_breaks[] = {kBreakChapter, kBreakParagraph, 0, kBreakParagraph, 0,
                                   kBreakParagraph, kBreakParagraph, kBreakParagraph, 0};
  for (size_t k = 0; k < w.size(); k++) {
    SCOPED_TRACE(w[k].text);
    EXPECT_EQ(w[k].break_before, table_breaks[k]);
    EXPECT_EQ(w[k].no_space_before, 0u) << "cells are separate words";
    EXPECT_EQ(w[k].preformatted, 0u);
  }
}

// Each pre line's first word carries its leading spaces (a tab to the next
// multiple of 8, a no-break space as one, a br starting a line); a table
// row's words are marked, a later cell's first word apart.
TEST(Xhtml, PreIndentsAndTableCellsAreMarked) {
  auto w = read_body("<pre>def f():\n    if x:\n\t  y = 1\n  \t<b>z</b>\n\xC2\xA0\xC2\xA0" "a<br/>   b c</pre>"
                     "<p>  not pre</p><table><tr><td>n</td><td>v:1 w</td><td></td><td>d</td></tr>"
                     "<tr><td>m</td></tr></table><p>after</p>");
  ASSERT_EQ(texts(w), (Strings{"def", "f():", "if", "x:", "y", "=", "1", "z", "a", "b", "c", "not", "pre", "n", "v:1",
                               "w", "d", "m", "after"}));
  const uint8_t want_indent[] = {0, 0, 4, 0, 10, 0, 0, 8, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const uint8_t want_cell[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, kTableRow, kTableCellStart, kTableRow,
                               kTableCellStart, kTableRow, kTableNone};
  for (size_t k = 0; k < w.size(); k++) {
    SCOPED_TRACE(w[k].text);
    EXPECT_EQ(w[k].indent, want_indent[k]);
    EXPECT_EQ(w[k].table_cell, want_cell[k]);
  }
}

// Cells written as Sphinx, LibreOffice and pandoc write them (a p, a list,
// a line break inside the cell) give the same row as bare cells: no break
// inside a row, each later cell's first word marked, words kept apart; the
// row and what follows the table still break.
TEST(Xhtml, BlocksInsideCellsKeepTheRowOneRow) {
  const char* bare = "<table><tr><th>Name</th><th>Size</th></tr>"
                     "<tr><td>alpha beta</td><td>12</td></tr></table><p>After</p>";
  const char* wrapped = "<table><thead><tr><th class=\"head\"><p>Name</p></th><th><p>Size</p></th></tr></thead>"
                        "<tbody><tr><td><p>alpha</p><p>beta</p></td><td><div><ul><li>12</li></ul></div></td></tr>"
                        "</tbody></table><p>After</p>";
  const char* broken = "<table><tr><th><p>Name</p></th><th>Size</th></tr>"
                       "<tr><td><p>alpha<br/>beta</p></td><td><h3>12</h3></td></tr></table><p>After</p>";
  auto want = read_body(bare);
  ASSERT_EQ(texts(want), (Strings{"Name", "Size", "alpha", "beta", "12", "After"}));
  for (const char* body : {wrapped, broken}) {
    SCOPED_TRACE(body);
    auto w = read_body(body);
    ASSERT_EQ(texts(w), texts(want));
    for (size_t k = 0; k < w.size(); k++) {
      SCOPED_TRACE(w[k].text);
      EXPECT_EQ(w[k].break_before, want[k].break_before);
      EXPECT_EQ(w[k].no_space_before, 0u);
      EXPECT_EQ(w[k].table_cell, want[k].table_cell);
      EXPECT_EQ(w[k].style, kWordRegular);
      EXPECT_EQ(w[k].list_number, 0u);
    }
  }
}

// Spaces that keep their width ride on the next word as its indent: each
// no-break space (which also glues when no plain space stands beside it),
// every pre space past the one a gap is (tabs to the next multiple of 8 of
// the source column); a br starts a line, two a paragraph; spaces before a
// break are dropped.
TEST(Xhtml, SpacesThatKeepTheirWidth) {
  struct Want {
    const char* text;
    uint8_t indent;
    uint32_t glued;
    uint32_t brk;
  };
  struct Case {
    const char* body;
    std::vector<Want> words;
  } cases[] = {
      {"<p>a\xC2\xA0" "b \xC2\xA0" "c&#160;&nbsp;\xC2\xA0" "d</p>",
       {{"a", 0, 0, kBreakChapter}, {"b", 1, 1, 0}, {"c", 1, 0, 0}, {"d", 3, 1, 0}}},
      {"<p>x<br/>\xC2\xA0\xC2\xA0\xC2\xA0\xC2\xA0if y<br/>\n<br/>z</p><p>w</p>",
       {{"x", 0, 0, kBreakChapter}, {"if", 4, 0, kBreakLine}, {"y", 0, 0, 0}, {"z", 0, 0, kBreakParagraph},
        {"w", 0, 0, kBreakParagraph}}},
      {"<pre>a   b\tc\n  d  <b>e</b>f \xC2\xA0g</pre>",
       {{"a", 0, 0, kBreakChapter}, {"b", 2, 0, 0}, {"c", 2, 0, 0}, {"d", 2, 0, kBreakLine}, {"e", 1, 0, 0},
        {"f", 0, 1, 0}, {"g", 1, 0, 0}}},
      {"<p>end\xC2\xA0</p><p>&#160;</p><p>\xC2\xA0next</p><table><tr><td>\xC2\xA0</td><td>v</td></tr></table>",
       {{"end", 0, 0, kBreakChapter}, {"next", 1, 0, kBreakParagraph}, {"v", 0, 0, kBreakParagraph}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto w = read_body(c.body);
    ASSERT_EQ(w.size(), c.words.size());
    for (size_t k = 0; k < w.size(); k++) {
      SCOPED_TRACE(c.words[k].text);
      EXPECT_STREQ(w[k].text, c.words[k].text);
      EXPECT_EQ(w[k].indent, c.words[k].indent);
      EXPECT_EQ(w[k].no_space_before, c.words[k].glued);
      EXPECT_EQ(w[k].break_before, c.words[k].brk);
    }
  }
}

TEST(Xhtml, SeparatorsAndEntities) {
  auto w = read_body("<p>a&nbsp;b\xC2\xA0" "c\td&amp;e &#8217;tis&mdash;x</p>");
  EXPECT_EQ(texts(w), (Strings{"a", "b", "c", "d&e", "\xE2\x80\x99tis&mdash;x"}));
}

TEST(Xhtml, DroppedText) {
  auto w = read_body("<script>var a = 1;</script><style>p{}</style>Kept<script src=\"x.js\"/> also kept");
  EXPECT_EQ(texts(w), (Strings{"Kept", "also", "kept"}));
  book_close();
  std::string doc = "<html><head><title>Not this</title></head>Nor this<body>Only</body>Nor after</html>";
  ASSERT_EQ(xhtml_read_document(doc.data(), doc.size(), 0, ""), 1);
  ASSERT_EQ(book_word_count(), 1u);
  EXPECT_STREQ(book_words()[0].text, "Only");
}

// Elements the book marks as not shown (a navigation document's hidden
// landmarks and page list, an inline display: none) are left out whole, also
// when elements of their own name nest inside; what follows them is kept.
TEST(Xhtml, ElementsNotShownAreLeftOut) {
  struct Case {
    const char* body;
    Strings words;
  } cases[] = {
      {"<nav hidden=\"hidden\"><ol><li><a href=\"c.xhtml#p1\">1</a></li></ol></nav>After", {"After"}},
      {"<p>Kept</p><div hidden=\"\"><div>inner</div><div>more <div>deep</div></div> still</div><p>Next</p>",
       {"Kept", "Next"}},
      {"<p style=\"color: red; Display : None\">gone</p><p style=\"display:block\">shown</p>", {"shown"}},
      {"<span style=\"display:none\"/>self-closing <b hidden=\"hidden\"/>hides nothing", {"self-closing", "hides", "nothing"}},
      {"<script>x</script><p hidden=\"h\"><script>y</script>z</p>w", {"w"}},
  };
  for (const Case& c : cases) EXPECT_EQ(texts(read_body(c.body)), c.words) << c.body;
  // An anchor inside hidden content still leads somewhere: to the next shown word.
  read_body("<p>One</p><nav hidden=\"hidden\"><a id=\"pg5\">5</a></nav><p>Two</p>");
  EXPECT_EQ(epub_anchor_word(0, "pg5"), 1);
}

TEST(Xhtml, ListNumbersLandOnTheItemsFirstWord) {
  auto w = read_body("<ol><li>One a</li><li>Two</li></ol><ul><li>Dot</li></ul><ol><li><img src=\"p.png\"/>Pic</li></ol>");
  ASSERT_EQ(w.size(), 6u);
  EXPECT_EQ(w[0].list_number, 1u);
  EXPECT_EQ(w[1].list_number, 0u);
  EXPECT_EQ(w[2].list_number, 2u);
  EXPECT_EQ(w[3].list_number, 0u);
  EXPECT_EQ(w[4].style, kWordImage);  // an image word can take the number
  EXPECT_EQ(w[4].list_number, 1u);
  EXPECT_EQ(w[5].list_number, 0u);

  std::string nested;
  for (int i = 0; i < 9; i++) nested += "<ol><li>L" + std::to_string(i + 1) + " ";
  for (int i = 0; i < 9; i++) nested += "</li></ol>";
  nested += "<ol><li>After</li></ol>";
  w = read_body(nested);
  ASSERT_EQ(w.size(), 10u);
  for (int i = 0; i < 8; i++) EXPECT_EQ(w[i].list_number, 1u) << i;
  EXPECT_EQ(w[8].list_number, 0u);  // the ninth nested list is not counted
  EXPECT_EQ(w[9].list_number, 1u);  // and its end does not unbalance the rest
}

TEST(Xhtml, LinksSuperscriptsAndAnchors) {
  auto w = read_body(
      "<p id=\"p1\">See <a href=\"c2.xhtml#x\">there</a> and <a href=\"http://example.com/\">web</a> "
      "<a href=\"MAILTO:a@b\">mail</a> <a href=\"\">none</a> <a id=\"n\"/>still<sup>2</sup></p>");
  ASSERT_EQ(texts(w), (Strings{"See", "there", "and", "web", "mail", "none", "still", "2"}));
  EXPECT_EQ(w[0].link, 0u);
  EXPECT_EQ(w[1].link, 1u);
  for (int i = 2; i < 8; i++) EXPECT_EQ(w[i].link, 0u) << i;
  EXPECT_EQ(w[7].superscript, 1u);
  EXPECT_EQ(w[7].no_space_before, 1u);
  ASSERT_EQ(epub_link_count(), 1u);
  EXPECT_EQ(epub_links()[0].href, "c2.xhtml#x");
  ASSERT_EQ(epub_anchor_count(), 2u);
  EXPECT_STREQ(epub_anchors()[0].id, "p1");
  EXPECT_EQ(epub_anchors()[0].word, 0u);
  EXPECT_STREQ(epub_anchors()[1].id, "n");
  EXPECT_EQ(epub_anchors()[1].word, 6u);
}

TEST(Xhtml, ImageWords) {
  auto w = read_body(
      "<img src=\"../images/a.png\"/>Text <img src=\"data:image/png;base64,AAAA\"/>"
      "<svg><image xlink:href=\"b.jpg\"/></svg><img alt=\"no source\"/>",
      "OEBPS/text/");
  ASSERT_EQ(w.size(), 3u);
  EXPECT_STREQ(w[0].text, "\x01OEBPS/images/a.png");
  EXPECT_EQ(w[0].style, kWordImage);
  EXPECT_EQ(w[0].break_before, kBreakChapter);  // the document opens with the image
  EXPECT_EQ(w[1].break_before, kBreakParagraph);
  EXPECT_STREQ(w[2].text, "\x01OEBPS/text/b.jpg");
  EXPECT_EQ(w[2].break_before, kBreakParagraph);
}

}  // namespace
