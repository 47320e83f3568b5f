/*
 * Checks the XML scanner, attribute lookup, entity decoding and EPUB path resolution through
 * tables of small inputs and their expected results. The scanner is started on a document with
 * xml_scanner_start, then stepped with xml_next_tag until that returns 0. After each step the
 * scanner holds the tag's name, its flags and the text that stood before it. xml_attr_get reads
 * from the tag last reached, so lookups must follow a successful step.
 */
#include "book/xml.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// "name" for an opening tag, "/name" closing, "name/" self-closing, each
// preceded by "[text]" when text stood before it.
std::string walk(const std::string& doc) {
  XmlScanner sc;
  xml_scanner_start(&sc, doc.c_str());
  std::string out;
  // Text reaches the caller only together with the tag after it. Text with no tag after it is
  // never reported.
  while (xml_next_tag(&sc)) {
    if (sc.text_len) {
      out += '[';
      // The text is appended by its length rather than read up to a terminator.
      out.append(sc.text, sc.text_len);
      out += ']';
    }
    if (sc.closing) out += '/';
    out += sc.name;
    if (sc.self_closing) out += '/';
    // Every tag ends with a space, so expected walks end in one. Example: "<a>x<b/>y</a>" gives "a
    // [x]b/ [y]/a ".
    out += ' ';
  }
  return out;
}

TEST(XmlScanner, WalksTagsAndTheTextBetweenThem) {
  struct Case {
    const char* doc;
    const char* walk;
  } cases[] = {
      {"<?xml version=\"1.0\"?><a>x<b/>y</a>", "?xml a [x]b/ [y]/a "},
      {"<dc:title id='t'>T</dc:title>", "title [T]/title "},
      {"a<!-- <b> -->c<d>", "[a]/ [c]d "},                     // a comment is a nameless self-closing tag
      {"<!-- never closed <b>", "/ "},
      {"x<![CDATA[<not a tag>]]><p>", "[x]/ [<not a tag>]/ p "},  // text before CDATA is kept
      {"<p title=\"a>b\" id='c>d'>t</p>", "p [t]/p "},
      {"<p>kept text<b class=\"unterminated>", "p "},  // cut inside a tag: the walk ends there
      {"<p>tail text", "p "},
      {"no tags at all", ""},
      {"<br/><br />", "br/ br/ "},
  };
  // Each failure prints the document that caused it.
  for (const auto& c : cases) EXPECT_EQ(walk(c.doc), c.walk) << c.doc;
}

TEST(XmlScanner, CutDocumentKeepsTheTextReadSoFar) {
  std::string doc = "<p>One two</p><p>three<span class=\"x";
  XmlScanner sc;
  xml_scanner_start(&sc, doc.c_str());
  std::vector<std::string> texts;
  while (xml_next_tag(&sc))
    if (sc.text_len) texts.emplace_back(sc.text, sc.text_len);
  // The tag that cannot be closed ends the walk; what came before it stands.
  ASSERT_EQ(texts.size(), 1u);
  // "three" is lost because the span tag that would carry it cannot be closed.
  EXPECT_EQ(texts[0], "One two");
}

TEST(XmlScanner, LongNamesAreCutAndTheDocumentEndsAtItsFirstNul) {
  std::string name(200, 'n');
  std::string doc = "<x:" + name + ">";
  XmlScanner sc;
  xml_scanner_start(&sc, doc.c_str());
  ASSERT_EQ(xml_next_tag(&sc), 1);
  // The "x:" prefix is dropped and the 200-character name is kept to its first 79 characters.
  EXPECT_EQ(std::string(sc.name), std::string(79, 'n'));
  std::string with_nul("<a>b\0<c>", 8);
  // The three-argument start is given all 8 bytes, but the walk still stops at the NUL, so <c> is
  // never reached.
  xml_scanner_start(&sc, with_nul.data(), with_nul.size());
  EXPECT_EQ(xml_next_tag(&sc), 1);
  EXPECT_EQ(xml_next_tag(&sc), 0);
}

TEST(XmlScanner, DeepNestingAndGiantAttributesStayBounded) {
  std::string deep;
  for (int i = 0; i < 200000; i++) deep += "<div>";
  int tags = 0;
  XmlScanner sc;
  xml_scanner_start(&sc, deep.c_str());
  while (xml_next_tag(&sc)) tags++;
  // 200000 openings with no closings each count as one tag.
  EXPECT_EQ(tags, 200000);

  std::string giant = "<img alt=\"" + std::string(4 << 20, 'a') + "\" src=\"x.png\"/>";
  xml_scanner_start(&sc, giant.c_str());
  ASSERT_EQ(xml_next_tag(&sc), 1);
  char out[64];
  ASSERT_EQ(xml_attr_get(&sc, "alt", out, sizeof out), 1);
  // A 4 MiB value is cut to fit the 64-byte buffer: 63 characters plus the terminator.
  EXPECT_EQ(std::string(out), std::string(63, 'a'));
  // An attribute after the giant one is still found.
  ASSERT_EQ(xml_attr_get(&sc, "src", out, sizeof out), 1);
  EXPECT_STREQ(out, "x.png");
}

TEST(XmlAttributes, FoundByExactNameWithQuotesAndEntities) {
  std::string doc =
      "<image a=\"x>y\" xlink:href='p&amp;q.png' bare=unquoted epub:type=\"note\" flag data-x = \"1\" "
      "utf=\"\xC3\xA4\xC3\xA4\xC3\xA4\"/>";
  XmlScanner sc;
  xml_scanner_start(&sc, doc.c_str());
  ASSERT_EQ(xml_next_tag(&sc), 1);
  char out[32];
  struct Case {
    const char* name;
    int found;
    const char* value;
  } cases[] = {
      {"a", 1, "x>y"},          {"xlink:href", 1, "p&q.png"}, {"href", 0, ""},   {"bare", 0, ""},
      {"epub:type", 1, "note"}, {"type", 0, ""},              {"flag", 0, ""},   {"data-x", 1, "1"},
      {"A", 0, ""},
  };
  // A miss returns 0 and leaves an empty string in out. Unquoted and valueless attributes are not
  // found, spaces around '=' are allowed, names match with their prefix and case, and entities in
  // values are decoded.
  for (const auto& c : cases) {
    EXPECT_EQ(xml_attr_get(&sc, c.name, out, sizeof out), c.found) << c.name;
    EXPECT_STREQ(out, c.value) << c.name;
  }
  char small[5];
  // The value is six bytes, three 2-byte characters. With five bytes of room, two characters plus
  // the terminator fit.
  ASSERT_EQ(xml_attr_get(&sc, "utf", small, sizeof small), 1);
  EXPECT_STREQ(small, "\xC3\xA4\xC3\xA4");  // cut at a character boundary, never inside one
}

TEST(XmlEntities, DecodeTable) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"&#8217;", "\xE2\x80\x99"},
      {"&#x2019;", "\xE2\x80\x99"},
      {"&#X2019;", "&#X2019;"},  // only a lower-case x
      {"&#0;x", "&#0;x"},
      {"&mdash;", "&mdash;"},
      {"a&nbsp;b", "a b"},
      {"&quot;&apos;&amp;&lt;&gt;", "\"'&<>"},
      {"&#65;&#x1F600;", "A\xF0\x9F\x98\x80"},
      {"&#1114112;z", "z"},  // beyond U+10FFFF: dropped
      {"&#xD800;z", "z"},    // a lone surrogate is no character
      {"&amp", "&amp"},
      {"&abcdefghijklmnop;", "&abcdefghijklmnop;"},  // ';' too far
      {"&#12a;", "&#12a;"},
      {"& amp;", "& amp;"},
      {"&#;", "&#;"},
      {"&&amp;", "&&"},
  };
  // Numeric references become UTF-8. Named references other than the ones listed stay as written.
  // Code points past U+10FFFF and surrogates are dropped together with their reference. Malformed
  // references are kept as they are.
  for (const auto& c : cases) EXPECT_EQ(xml_decode_entities(c.in, strlen(c.in)), c.out) << c.in;
}

TEST(EpubPath, ResolveTable) {
  struct Case {
    const char* base;
    const char* href;
    const char* out;
  } cases[] = {
      {"", "a/b/../c/./d.xhtml#x", "a/c/d.xhtml"},
      {"OEBPS/", "My%20Chapter.xhtml", "OEBPS/My Chapter.xhtml"},
      {"OEBPS/", "../../x", "x"},
      {"OEBPS/text/", "../images/p.png?v=2", "OEBPS/images/p.png"},
      {"OEBPS/", "#only-fragment", "OEBPS"},
      {"", "..", ""},
      {"a//b/", "c", "a/b/c"},
      {"OEBPS", "c.xhtml", "OEBPS/c.xhtml"},
      {"", "%zz%4", "%zz%4"},
  };
  char out[kEpubPathSize];
  for (const auto& c : cases) {
    // The fragment and query are dropped, valid %XX escapes are decoded, "." and ".." are folded
    // with no climbing above the root, repeated slashes collapse, and a base without a trailing
    // slash is still treated as a folder.
    epub_path_resolve(c.base, c.href, out);
    EXPECT_STREQ(out, c.out) << c.base << " + " << c.href;
  }
  std::string long_href(10000, 'x');
  epub_path_resolve("OEBPS/", long_href.c_str(), out);
  // A 10000-character href is cut to fit within kEpubPathSize, terminator included.
  EXPECT_LT(strlen(out), kEpubPathSize);
}

}  // namespace
