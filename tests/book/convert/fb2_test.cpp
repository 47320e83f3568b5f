/*
 * Tests the FB2 converter by building FictionBook text from a fixed head, a description, bodies
 * and base64 binaries, and running it through fb2_convert_bytes with the local convert helper. The
 * results are compared against expected chapter XHTML, chapter titles, metadata, image names,
 * cover index and error text. Other tests write files into a TempDataFolder and go through
 * convert_or_empty, convert_to_epub, convert_read_title_author and book_open instead. Each
 * conversion is preceded by convert_clear_error, so the error text read afterwards belongs to that
 * conversion alone. The chapter-cutting tests build inputs of about 9 MB.
 */
#include "book/convert/fb2.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "book/book.h"
#include "book/convert/convert.h"
#include "book/convert/text_encoding.h"
#include "book/test_zip.h"
#include "convert_support.h"
#include "support/markup_check.h"

namespace {

// Declares UTF-8 and binds the l prefix to xlink; EncodingIsTakenFromTheDeclaration swaps the
// "UTF-8" here for windows-1251 in one copy.
const char kHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\" xmlns:l=\"http://www.w3.org/1999/xlink\">\n";
// Default metadata: one author, Ann Lee, the title "T" that the zipped-book test later reads back,
// and language en.
const char kDescription[] =
    "<description><title-info><author><first-name>Ann</first-name><last-name>Lee</last-name></author>"
    "<book-title>T</book-title><lang>en</lang></title-info></description>\n";

// A one-pixel PNG, base64.
const char kPng[] =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAAAAAA6fptVAAAACklEQVR4nGNgAAAAAgAB4iG8MwAAAABJRU5ErkJggg==";

// Bodies always come before binaries; passing "" as bodies gives a book with no body element,
// which the failure test uses.
std::string fb2(const std::string& bodies, const std::string& description = kDescription,
                const std::string& binaries = "") {
  return kHead + description + bodies + binaries + "</FictionBook>\n";
}

// Holds std::string copies of everything the tests read, taken from the ConvertedBook that is
// local to convert before it goes out of scope.
struct Result {
  bool ok;
  std::vector<std::string> chapters;
  std::vector<std::string> titles;
  std::string title, author, language, error;
  std::vector<std::string> images;
  // Index of the cover image, or -1; the metadata cases expect 0 when the coverpage names the only
  // binary.
  int cover;
};

// The book fields are copied whether or not the conversion succeeded, so failing cases still get
// their error text in r.error.
Result convert(const std::string& text) {
  ConvertedBook book;
  Result r{};
  convert_clear_error();
  // The byte count comes from text.size(), so control bytes such as \x01 in the test input reach
  // the parser as they are.
  r.ok = fb2_convert_bytes(&book, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  for (size_t i = 0; i < book.chapter_count; i++) {
    const ConvertText& t = book.chapters[i].text;
    // A null data pointer is replaced by an empty literal before the length-bounded copy.
    r.chapters.emplace_back(t.data ? t.data : "", t.length);
    r.titles.emplace_back(book.chapters[i].title);
  }
  for (size_t i = 0; i < book.image_count; i++) r.images.emplace_back(book.images[i].name);
  r.title = book.title;
  r.author = book.author;
  r.language = book.language;
  r.error = convert_error_text();
  r.cover = book.cover;
  return r;
}

// Each case is wrapped in body and section and converted with the "pic" binary appended, and must
// give exactly one chapter. Image references resolve with or without '#' and with either the l: or
// xlink: prefix, while a reference to a missing id produces nothing.
TEST(Fb2Convert, TagsMapOntoXhtml) {
  const std::string pic = "<binary id=\"pic\" content-type=\"image/png\">" + std::string(kPng) + "</binary>\n";
  struct Case {
    const char* name;
    std::string section;  // inside <body><section>
    std::string markup;
  } cases[] = {
      {"inline styles", "<p>a <emphasis>b</emphasis> <strong>c</strong> <strikethrough>d</strikethrough> "
                        "H<sub>2</sub> x<sup>2</sup> <code>e</code></p>",
       "<p>a <em>b</em> <strong>c</strong> <del>d</del> H<sub>2</sub> x<sup>2</sup> <code>e</code></p>\n"},
      {"self-closing tags open and close", "<p/><p /><emphasis/><section/>", "<p></p>\n<p></p>\n<p><em></em></p>\n"},
      {"title and subtitle", "<title><p>One</p><p>Two</p></title><subtitle>S</subtitle>",
       "<h2>One <br/>Two <br/></h2>\n<h3>S</h3>\n"},
      {"empty line", "<p>a</p><empty-line/><p>b</p>", "<p>a</p>\n<p>&#160;</p>\n<p>b</p>\n"},
      {"epigraph and text author", "<epigraph><p>Q</p><text-author>W</text-author></epigraph>",
       "<blockquote><p>Q</p>\n<p><i>W</i></p>\n</blockquote>\n"},
      {"poem with a stanza", "<poem><stanza><title><p>T</p></title><subtitle>S</subtitle><v>a</v><empty-line/>"
                             "<v>b</v></stanza><date>1900</date></poem>",
       "<blockquote><p>T <br/><br/>S<br/>a<br/><br/>b<br/></p>\n<p>1900</p>\n</blockquote>\n"},
      {"cite", "<cite><p>c</p></cite>", "<blockquote><p>c</p>\n</blockquote>\n"},
      {"table", "<table><tr><th>h</th></tr><tr><td>d</td></tr></table>",
       "<table><tr><th>h</th>\n</tr>\n<tr><td>d</td>\n</tr>\n</table>\n"},
      {"block image", "<image l:href=\"#pic\"/>", "<p><img src=\"img00001.png\" alt=\"\"/></p>\n"},
      {"image inside a paragraph", "<p>a <image xlink:href=\"#pic\"/> b</p>",
       "<p>a <img src=\"img00001.png\" alt=\"\"/> b</p>\n"},
      {"image in a title", "<title><p><image l:href=\"pic\"/></p></title>",
       "<h2><img src=\"img00001.png\" alt=\"\"/> <br/></h2>\n"},
      {"missing picture", "<p>a <image l:href=\"#none\"/>b</p><image l:href=\"#none\"/>", "<p>a b</p>\n"},
      {"links and unknown tags keep their text", "<p>see<a l:href=\"#n1\" type=\"note\">1</a> <style>x</style></p>",
       "<p>see1 x</p>\n"},
      {"loose text and inline elements get a paragraph", "text <emphasis>e</emphasis><p>p</p>more",
       "<p>text <em>e</em></p>\n<p>p</p>\n<p>more</p>\n"},
      {"stray closing tags are ignored", "<p>a</emphasis></cite>b</p>", "<p>ab</p>\n"},
      {"a closing tag closes what opened inside it", "<p><emphasis>a<strong>b</p><p>c</p>",
       "<p><em>a<strong>b</strong></em></p>\n<p>c</p>\n"},
      {"references and control characters", "<p>&amp; &lt; &#169; &#x263A; & &nbsp; &bogus; &#0; \x01x</p>",
       "<p>&amp; &lt; &#169; &#x263A; &amp; &#160; &amp;bogus; &amp;#0; x</p>\n"},
      {"CDATA is escaped text", "<p><![CDATA[a<b>&c]]></p>", "<p>a&lt;b&gt;&amp;c</p>\n"},
      {"comments are skipped", "<p>a<!-- <p>b</p> -->c</p>", "<p>ac</p>\n"},
      {"names of 31 characters at most", "<aaaaaaaaaaaaaaaaaaaaaaaaaaaaa:p>a</aaaaaaaaaaaaaaaaaaaaaaaaaaaaa:p>"
                                         "<aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa:p>b</aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa:p>",
       "<p>a</p>\n<p>b</p>\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The pic binary is appended to every case so that image references have something to resolve
    // against.
    Result r = convert(fb2("<body><section>" + c.section + "</section></body>", kDescription, pic));
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.chapters.size(), 1u);
    EXPECT_EQ(r.chapters[0], c.markup);
    // Balance is checked on top of the exact string comparison.
    EXPECT_TRUE(markup_balanced(r.chapters[0]));
  }
}

// Chapters come from bodies and top-level sections; a section small enough is merged into the
// chapter before it.
TEST(Fb2Convert, BodiesAndTopLevelSectionsMakeChapters) {
  // 3 + 200 + 4 = 207 bytes, past the 201-byte limit named below, so each section holding it keeps
  // a chapter of its own.
  const std::string long_p = "<p>" + std::string(200, 'x') + "</p>";
  Result r = convert(fb2("<body><title><p>Book</p></title><section><title><p>Short</p></title><p>" +
                         std::string(170, 's') + "</p></section>"
                         "<section><title><p>One</p></title>" +
                         long_p +
                         "<section><title><p>Nested</p></title>" + long_p +
                         "</section></section>"
                         "<section>" + long_p + "<title><p>Two</p></title></section>"
                         "<section><p>tail</p></section></body>"
                         "<body name=\"notes\"><title><p>Notes</p></title><section id=\"n1\"><p>note</p></section>"
                         "</body>"));
  ASSERT_TRUE(r.ok) << r.error;
  // "Book" and the short section share a chapter (under 201 bytes); the
  // nested section stays in its parent's; the notes body has its own.
  // The untitled section is named by its paragraph.
  EXPECT_EQ(r.titles, (std::vector<std::string>{"Book", "One", "Two", "tail", "Notes"}));
  // The untitled section's chapter holds only its paragraph; its name comes from that text, not
  // from an added heading.
  EXPECT_EQ(r.chapters[3], "<p>tail</p>\n");
  // As in TagsMapOntoXhtml, each title paragraph becomes text followed by <br/> inside h2.
  EXPECT_EQ(r.chapters[4], "<h2>Notes <br/></h2>\n<p>note</p>\n");
  // A title keeps its first 100 bytes, cut between characters.
  std::string heading;
  // 60 two-byte characters make 120 bytes; 100 bytes ends exactly after 50 whole characters, and
  // the spaces around the title are trimmed away.
  for (int i = 0; i < 60; i++) heading += "\xC3\xA4";
  r = convert(fb2("<body><section><title><p> " + heading + " </p></title><p>x</p></section></body>"));
  EXPECT_EQ(r.titles[0], heading.substr(0, 100));
}

// Sections without a title (as calibre writes them) are named by their
// first subtitle, or by the first words of their first paragraph.
TEST(Fb2Convert, UntitledSectionsAreNamedByTheirFirstHeadingLikeParagraph) {
  // 3 + 300 + 4 = 307 bytes keeps both sections above the merge limit, so exactly two titles are
  // expected.
  const std::string body = "<p>" + std::string(300, 'b') + "</p>";
  // Expected names: a long paragraph is cut after a whole word and gets U+2026 appended, blank
  // paragraphs and epigraphs are skipped, and inline tags are dropped from the name. A title
  // anywhere in the section wins over everything else.
  struct Case {
    const char* name;
    std::string section;
    const char* title;
  } cases[] = {
      {"a subtitle", "<section><subtitle>Getting started</subtitle>" + body + "</section>", "Getting started"},
      {"a short paragraph", "<section><p>Chapter 2. Installing</p>" + body + "</section>", "Chapter 2. Installing"},
      {"a long paragraph cut at a word",
       "<section><p>The live system is made of three parts, each of which is described below, in order.</p>" + body +
           "</section>",
       "The live system is made of three parts, each of which is\u2026"},
      {"empty paragraphs and an epigraph are passed over",
       "<section><p> </p><epigraph><p>A quote</p></epigraph><p><strong>Real</strong> heading</p>" + body +
           "</section>",
       "Real heading"},
      {"a title after the text still wins", "<section>" + body + "<title><p>Late</p></title></section>", "Late"},
      {"a nested section's title names it first",
       "<section><section><title><p>Inner</p></title>" + body + "</section></section>", "Inner"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A titled first section comes before each case so that the case section's name is always
    // titles[1].
    Result r = convert(fb2("<body><section><title><p>First</p></title>" + body + "</section>" + c.section + "</body>"));
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.titles.size(), 2u);
    EXPECT_EQ(r.titles[0], "First");
    EXPECT_EQ(r.titles[1], c.title);
  }
}

// A first paragraph so long that the chapter is cut inside it: the heading
// is read from its text in the new chapter, whole characters only.
TEST(Fb2Convert, AHeadingCutAcrossChaptersIsWholeText) {
  std::string long_p;
  // 3,000,000 × 3 bytes gives 9,000,000 bytes in one paragraph, more than a chapter may hold.
  for (int i = 0; i < 3000000; i++) long_p += "\xC3\xA4 ";  // "ä ", 3 bytes: 9 MB
  // The short "Intro" paragraph sits ahead of the section so that the huge section opens a chapter
  // of its own.
  Result r = convert(fb2("<body><p>Intro</p><section><p>" + long_p + "</p></section></body>"));
  ASSERT_TRUE(r.ok) << r.error;
  // Two or more titles show that the paragraph was split across chapters.
  ASSERT_GE(r.titles.size(), 2u);
  for (const std::string& title : r.titles) {
    EXPECT_TRUE(convert_utf8_valid(reinterpret_cast<const uint8_t*>(title.data()), title.size())) << title;
    // rfind with position 0 is a prefix test: every non-empty title starts with the paragraph's
    // own text, two whole characters with a space between.
    if (!title.empty()) EXPECT_EQ(title.rfind("\xC3\xA4 \xC3\xA4", 0), 0u) << title;
  }
}

// Only title-info counts: whitespace in names collapses, author parts join in first, middle, last
// order, only the first author is kept, entities and inline tags fold into the title, and the
// language is cut to 8 bytes.
TEST(Fb2Convert, MetadataComesFromTitleInfoOnly) {
  // Its id is "c.png", so "#c.png" in a coverpage gives cover 0 while "#gone" gives -1.
  const std::string cover = "<binary id=\"c.png\" content-type=\"image/png\">" + std::string(kPng) + "</binary>";
  struct Case {
    const char* name;
    std::string description;
    const char* title;
    const char* author;
    const char* language;
    int cover;
  } cases[] = {
      {"names, language and a cover",
       "<description><title-info><author><first-name> Ada\n M. </first-name><middle-name>X</middle-name>"
       "<last-name>Lee</last-name></author><author><first-name>Bo</first-name></author>"
       "<book-title>A &amp; B&nbsp;<emphasis>C</emphasis></book-title><coverpage><image l:href=\"#c.png\"/>"
       "</coverpage><lang>en-GB-oxendict</lang></title-info></description>",
       "A & B C", "Ada M. X Lee", "en-GB-ox", 0},
      {"first, middle and last names in order",
       "<description><title-info><author><first-name>Live</first-name><middle-name>Systems</middle-name>"
       "<last-name>Project</last-name></author></title-info></description>",
       "", "Live Systems Project", "", -1},
      {"a middle name alone", "<description><title-info><author><middle-name>Q</middle-name></author>"
                              "</title-info></description>",
       "", "Q", "", -1},
      {"a last name alone; no gaps filled from translator or document-info",
       "<description><title-info><author><last-name>Lee</last-name></author>"
       "<translator><first-name>Tom</first-name></translator></title-info>"
       "<document-info><author><first-name>Doc</first-name><last-name>Maker</last-name></author>"
       "<book-title>Wrong</book-title></document-info></description>",
       "", "Lee", "", -1},
      {"a first name alone", "<description><title-info><author><first-name>Ann</first-name></author>"
                             "</title-info></description>",
       "", "Ann", "", -1},
      {"a cover naming no binary", "<description><title-info><coverpage><image l:href=\"#gone\"/></coverpage>"
                                   "</title-info></description>",
       "", "", "", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Body and binaries are the same in every case, so only the description differs.
    Result r = convert(fb2("<body><p>x</p></body>", c.description, cover));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.title, c.title);
    EXPECT_EQ(r.author, c.author);
    EXPECT_EQ(r.language, c.language);
    EXPECT_EQ(r.cover, c.cover);
  }
}

// The text/plain binary is decoded but takes no image number; the tag name matches
// case-insensitively.
TEST(Fb2Convert, BinariesAreDecodedSniffedAndCounted) {
  std::string binaries = "<binary id=\"text\" content-type=\"text/plain\">SGVsbG8=</binary>";
  // Base64 with line breaks and junk between its characters.
  binaries += "<BINARY id=\"gif\">R0lG\nODlh AQABAAAAACw=</Binary>";
  // The gif plus 401 PNGs make 402 pictures, two more than the 400 expected to be kept.
  for (int i = 0; i < 401; i++)
    binaries += "<binary id=\"p" + std::to_string(i) + "\" content-type=\"image/png\">" + kPng + "</binary>\n";
  // No binary has this 100-byte id, so in the first book its image is dropped.
  std::string id(100, 'i');
  Result r = convert(fb2("<body><p><image l:href=\"#gif\"/><image l:href=\"#p398\"/><image l:href=\"#p399\"/>"
                         "<image l:href=\"#" + id + "\"/></p></body>",
                         kDescription, binaries));
  ASSERT_TRUE(r.ok);
  // Kept images are the gif and p0 to p398, so p398 becomes img00400.png.
  ASSERT_EQ(r.images.size(), 400u);
  EXPECT_EQ(r.images[0], "img00001.gif");  // the text binary takes no number
  EXPECT_EQ(r.images[399], "img00400.png");
  // p399 and the unknown id produce no img element at all.
  EXPECT_EQ(r.chapters[0], "<p><img src=\"img00001.gif\" alt=\"\"/><img src=\"img00400.png\" alt=\"\"/></p>\n");
  // Ids keep 79 bytes: a longer one still finds its binary by them.
  r = convert(fb2("<body><p><image l:href=\"#" + id + "x\"/></p></body>", kDescription,
                  "<binary id=\"" + id + "\">" + kPng + "</binary>"));
  // The 101-byte reference and the 100-byte id both reduce to the same 79 bytes, so the trailing
  // 'x' is never compared.
  EXPECT_EQ(r.chapters[0], "<p><img src=\"img00001.png\" alt=\"\"/></p>\n");
}

// Quoting with double, single or no quotes, spaces around '=', and the case of the attribute and
// its value do not matter; koi8-r maps to UTF-8, and a name merely ending in "encoding" is
// ignored.
TEST(Fb2Convert, EncodingIsTakenFromTheDeclaration) {
  struct Case {
    const char* head;
    int code_page;
  } cases[] = {
      {"<?xml version=\"1.0\" encoding=\"windows-1251\"?>", kCodePage1251},
      {"<?xml version='1.0' encoding = 'CP1251'?>", kCodePage1251},
      {"<?xml version=\"1.0\" ENCODING=iso-8859-1?>", kCodePage1252},
      {"<?xml version=\"1.0\" encoding=\"Windows-1252\"?>", kCodePage1252},
      {"<?xml version=\"1.0\" encoding=\"koi8-r\"?>", kCodePageUtf8},
      {"<?xml version=\"1.0\"?>", kCodePageAuto},
      {"<?xml version=\"1.0\" myencoding=\"1251\"?>", kCodePageAuto},
      {"<?xml version=\"1.0\"?><a:encoding=\"1251\">", kCodePage1251},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    EXPECT_EQ(fb2_declared_code_page(reinterpret_cast<const uint8_t*>(c.head), strlen(c.head)), c.code_page);
  }
  // Past the first 280 bytes a declaration is not looked for.
  std::string late = std::string(280, ' ') + "encoding=\"1251\"";
  // Only 280 bytes are passed, all spaces, so the declaration lies just past the range handed
  // over.
  EXPECT_EQ(fb2_declared_code_page(reinterpret_cast<const uint8_t*>(late.data()), 280), kCodePageAuto);

  std::string text = fb2("<body><p>\xD1\xE2\xE5\xF2 \xB8</p></body>");
  // The first "UTF-8" in the text is the one in the XML declaration, so only the declared encoding
  // changes.
  text.replace(text.find("UTF-8"), 5, "windows-1251");
  Result r = convert(text);
  // Each single cp1251 byte comes out as a two-byte UTF-8 sequence; the space stays as it is.
  EXPECT_EQ(r.chapters[0], "<p>\xD0\xA1\xD0\xB2\xD0\xB5\xD1\x82 \xD1\x91</p>\n");
  // Declared UTF-8 with a broken byte: a replacement character.
  r = convert(fb2("<body><p>a\xE9z</p></body>"));
  // \xE9 starts a multi-byte sequence that 'z' cannot continue, so it becomes EF BF BD (U+FFFD)
  // and 'z' is kept.
  EXPECT_EQ(r.chapters[0], "<p>a\xEF\xBF\xBDz</p>\n");
}

// Detection needs at least 12 bytes and a FictionBook element near the start. With 4090 spaces
// plus the 39-byte declaration line, the element begins at byte 4129 and is rejected; with 4000
// spaces it begins at 4039 and is accepted.
TEST(Fb2Convert, FilesThatAreNotBooksFailWithTheirMessage) {
  struct Case {
    const char* name;
    std::string text;
    const char* error;
  } cases[] = {
      {"shorter than 12 bytes", "<FictionBo", "This is not an FB2 book"},
      {"no FictionBook element", "<?xml version=\"1.0\"?><html><body><p>x</p></body></html>",
       "This is not an FB2 book"},
      {"FictionBook past 4096 bytes", std::string(4090, ' ') + fb2("<body><p>x</p></body>"),
       "This is not an FB2 book"},
      {"no body", fb2(""), "This FB2 book has no text"},
      {"an empty body", fb2("<body/>"), "This FB2 book has no text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result r = convert(c.text);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.error);
  }
  EXPECT_TRUE(convert(std::string(4000, ' ') + fb2("<body><p>x</p></body>")).ok);

  TempDataFolder data;
  data.write("/mnt/us/documents/huge.fb2", "");
  // Truncating an empty file to one byte over kFb2MaxFileSize gives a file of that size without
  // writing it; it fails with the read error rather than a parse error.
  ASSERT_EQ(truncate(data.host("/mnt/us/documents/huge.fb2").c_str(), int64_t(kFb2MaxFileSize) + 1), 0);
  EXPECT_EQ(convert_or_empty("/mnt/us/documents/huge.fb2"), "");
  EXPECT_STREQ(convert_error_text(), "This FB2 file could not be read");
}

// Each chapter must stay under kConvertChapterMax and, after a cut, reopen every element that was
// open at the cut.
TEST(Fb2Convert, LargeChaptersAreCutWithTheirElementsClosedAndOpenedAgain) {
  // 9 MB of paragraphs in a quotation: cut at a paragraph end past 4 MiB.
  std::string paragraphs;
  while (paragraphs.size() < 9000000) paragraphs += "<p>" + std::string(990, 'w') + "</p>";
  Result r = convert(fb2("<body><section><cite>" + paragraphs + "</cite></section></body>"));
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.chapters.size(), 3u);
  for (const std::string& c : r.chapters) {
    EXPECT_LT(c.size(), kConvertChapterMax);
    EXPECT_TRUE(markup_balanced(c));
    // Each chapter opening with the quotation shows that the cite was reopened after each cut.
    EXPECT_EQ(c.compare(0, 15, "<blockquote><p>"), 0);
  }
  // One 9 MB paragraph: cut at a space, inside its emphasis too.
  std::string words;
  while (words.size() < 9000000) words += "word ";
  r = convert(fb2("<body><section><p><emphasis>" + words + "</emphasis></p></section></body>"));
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.chapters.size(), 2u);
  size_t count = 0;
  for (const std::string& c : r.chapters) {
    EXPECT_LT(c.size(), kConvertChapterMax);
    EXPECT_TRUE(markup_balanced(c));
    // The second chapter starting with the p and em tags and a whole "word" shows that the cut
    // fell at a space, with both elements reopened.
    EXPECT_EQ(c.compare(0, 11, "<p><em>word"), 0);
    for (size_t i = c.find("word"); i != std::string::npos; i = c.find("word", i + 4)) count++;
  }
  // The total across chapters equals words.size() / 5, so no word was lost or doubled at the cut.
  EXPECT_EQ(count, words.size() / 5);
}

// A zipped FB2 converts as the FB2 inside it; an archive without one, or a
// damaged archive, is a file that could not be read.
TEST(Fb2Convert, ZippedBookConvertsFromInsideTheArchive) {
  TempDataFolder data;
  TestZip good;
  // An entry that is not an FB2 book comes first, so the book must be picked from among the
  // entries.
  good.add("cover.jpg", "not a picture", 0);
  good.add("book.fb2", fb2("<body><section><p>Inside the archive</p></section></body>"), 8);
  data.write("/mnt/us/documents/Novel.fb2.zip", good.bytes());
  char out[256];
  convert_clear_error();
  // 1 means success, with the EPUB path written into out; the failures below expect -1.
  ASSERT_EQ(convert_to_epub("/mnt/us/documents/Novel.fb2.zip", out, sizeof out), 1) << convert_error_text();
  ASSERT_EQ(book_open(out), 1) << book_last_error();
  EXPECT_STREQ(book_meta()->title, "T");
  std::string text;
  // Words are joined with spaces so that the phrase can be searched for across word boundaries.
  for (uint64_t i = 0; i < book_word_count(); i++) text += std::string(book_words()[i].text) + " ";
  EXPECT_NE(text.find("Inside the archive"), std::string::npos) << text;
  book_close();

  TestZip none;
  none.add("book.txt", "plain", 0);
  data.write("/mnt/us/documents/none.fb2.zip", none.bytes());
  // The first 60 bytes of a valid archive stand for a damaged one.
  data.write("/mnt/us/documents/cut.fb2.zip", good.bytes().substr(0, 60));
  for (const char* path : {"/mnt/us/documents/none.fb2.zip", "/mnt/us/documents/cut.fb2.zip"}) {
    convert_clear_error();
    EXPECT_EQ(convert_to_epub(path, out, sizeof out), -1) << path;
    EXPECT_STREQ(convert_error_text(), "This FB2 file could not be read") << path;
  }
}

// The return value is 1 when a title or author was found and 0 otherwise; title whitespace
// collapses and author names join with a space.
TEST(Fb2Convert, TitleAndAuthorForTheLibraryScan) {
  TempDataFolder data;
  char title[512], author[256];
  data.write("/mnt/us/documents/a.fb2",
             fb2("<body><p>x</p></body>",
                 "<description><title-info><author><first-name>Ann</first-name><last-name>Lee</last-name></author>"
                 "<book-title>  A\n Title </book-title></title-info></description>"));
  EXPECT_EQ(convert_read_title_author("/mnt/us/documents/a.fb2", title, sizeof title, author, sizeof author), 1);
  EXPECT_STREQ(title, "A Title");
  EXPECT_STREQ(author, "Ann Lee");
  // Only the head is read: a title past 262,136 bytes is not found.
  data.write("/mnt/us/documents/b.fb2", std::string(kFb2MetadataRead, ' ') +
                                            "<description><title-info><book-title>Late</book-title>");
  // Only spaces fill the part that is read, so nothing is found and title is left empty.
  EXPECT_EQ(convert_read_title_author("/mnt/us/documents/b.fb2", title, sizeof title, author, sizeof author), 0);
  EXPECT_STREQ(title, "");
  // The scan keeps 199 bytes.
  data.write("/mnt/us/documents/c.fb2",
             "<FictionBook><description><title-info><book-title>" + std::string(300, 't') + "</book-title>");
  EXPECT_EQ(convert_read_title_author("/mnt/us/documents/c.fb2", title, sizeof title, author, sizeof author), 1);
  // The buffer holds 512 bytes, so the 199-byte limit comes from the scan, not from the buffer.
  EXPECT_EQ(strlen(title), 199u);
  // An FB2 packed in a ZIP archive ("name.fb2.zip") is read from inside it.
  TestZip zip;
  zip.add("notes.txt", "not the book", 8);
  // The book is found inside a folder and with an upper-case extension, behind a text entry.
  zip.add("Folder/Book.FB2", fb2("<body><p>x</p></body>",
                                 "<description><title-info><book-title>Zipped</book-title></title-info></description>"),
          8);
  data.write("/mnt/us/documents/z.fb2.zip", zip.bytes());
  EXPECT_EQ(convert_read_title_author("/mnt/us/documents/z.fb2.zip", title, sizeof title, author, sizeof author), 1);
  EXPECT_STREQ(title, "Zipped");
  // A text file gives nothing.
  data.write("/mnt/us/documents/d.txt", "Title\n");
  // A .txt file returns 0 even though its first line could be read as a title.
  EXPECT_EQ(convert_read_title_author("/mnt/us/documents/d.txt", title, sizeof title, author, sizeof author), 0);
}

}  // namespace
