#include "book/convert/txt.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "book/book.h"
#include "convert_support.h"

namespace {

// Paragraphs of filler text, each ending in a line feed.
std::string filler(size_t bytes, const char* sep = "\n\n") {
  std::string out;
  while (out.size() < bytes) out += "The quick brown fox jumps over the lazy dog again and again." + std::string(sep);
  return out;
}

std::string chapter_title(const ArchiveEntries& a, size_t chapter) {
  const std::string& ncx = a.files.at("OEBPS/toc.ncx");
  char src[32];
  snprintf(src, sizeof src, "c%05zu.xhtml", chapter);
  size_t at = ncx.find(std::string("<content src=\"") + src);
  if (at == std::string::npos) return "";
  size_t open = ncx.rfind("<text>", at);
  return ncx.substr(open + 6, ncx.find("</text>", open) - open - 6);
}

TEST(TxtConvert, ParagraphsComeFromBlankLinesOrFromLines) {
  TempDataFolder data;
  // One blank line in five: paragraphs are separated by blank lines.
  auto a = convert_bytes(data, "blank.txt", "line one\nline two\n\n\t  line three\n");
  EXPECT_EQ(chapter_bodies(a), std::vector<std::string>{"<p>line one line two</p>\n<p>line three</p>\n"});
  // One blank line in fourteen: every line is a paragraph.
  std::string lines;
  for (int i = 0; i < 13; i++) lines += "line " + std::to_string(i) + "\n";
  a = convert_bytes(data, "lines.txt", "first\n\n" + lines);
  std::string body = joined(chapter_bodies(a));
  EXPECT_EQ(body.substr(0, 44), "<p>first</p>\n<p>line 0</p>\n<p>line 1</p>\n<p>");
  // CR LF is a space and a line end, a lone CR a line end.
  a = convert_bytes(data, "cr.txt", "one\r\ntwo\rthree\r\n\r\nfour\r\n");
  EXPECT_EQ(joined(chapter_bodies(a)), "<p>one  two three</p>\n<p>four</p>\n");
}

TEST(TxtConvert, HeadingsNameOrStartChapters) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> titles;  // of the chapters, in order ("" untitled)
  } cases[] = {
      {"CHAPTER 3 after 5000 bytes", filler(5000) + "CHAPTER 3\n\nAnd so it went on.\n", {"", "CHAPTER 3"}},
      {"a heading in a short chapter names it", "Some words.\n\nChapter 1\n\nText.\n", {"Chapter 1"}},
      {"a second short heading joins without renaming", "Chapter 1\n\nChapter 2\n\nText.\n", {"Chapter 1"}},
      {"the word Chapter alone", filler(5000) + "Chapter\n\nText.\n", {""}},
      {"a 70-byte heading", filler(5000) + "Part " + std::string(65, 'x') + "\n\nText.\n",
       {"", "Part " + std::string(65, 'x')}},
      {"a 71-byte heading line", filler(5000) + "Part " + std::string(66, 'x') + "\n\nText.\n", {""}},
      {"prefixes without a space, any case", filler(5000) + "PROLOGUE\n\nText.\n\n" + filler(5000) + "luku 5\n",
       {"", "PROLOGUE", "luku 5"}},
      {"a heading with a line feed inside", filler(5000) + "Chapter 9\nThe Return\n\nText.\n", {""}},
      {"a title keeps 100 bytes", "Kapitel " + std::string(60, 'a') + "\n\nText.\n",
       {"Kapitel " + std::string(60, 'a')}},
  };
  TempDataFolder data;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = convert_bytes(data, "h" + std::to_string(n++) + ".txt", c.text);
    std::vector<std::string> titles;
    for (size_t i = 0; i < chapter_bodies(a).size(); i++) titles.push_back(chapter_title(a, i));
    bool untitled = std::all_of(c.titles.begin(), c.titles.end(), [](const std::string& t) { return t.empty(); });
    if (untitled) {
      // A book without headings gets one navPoint, named by the book.
      EXPECT_EQ(titles[0], "h" + std::to_string(n - 1));
      titles[0] = "";
    }
    EXPECT_EQ(titles, c.titles);
  }
  auto a = convert_bytes(data, "heading.txt", "Chapter 1\n\nText.\n");
  EXPECT_EQ(joined(chapter_bodies(a)), "<h2>Chapter 1</h2>\n<p>Text.</p>\n");
}

TEST(TxtConvert, LongTextsAreCutIntoChapters) {
  TempDataFolder data;
  // 400 KB without headings: chapters of a little over 120,000 bytes.
  auto a = convert_bytes(data, "long.txt", filler(400000));
  auto bodies = chapter_bodies(a);
  ASSERT_EQ(bodies.size(), 4u);
  for (size_t i = 0; i + 1 < bodies.size(); i++) {
    EXPECT_GT(bodies[i].size(), 120000u);
    EXPECT_LT(bodies[i].size(), 120200u);
  }
  // 9 MB on one line: cut at spaces into chapters under 8 MiB, and it opens.
  std::string line;
  while (line.size() < 9000000) line += "word ";
  std::string source = "/mnt/us/documents/one-line.txt";
  data.write(source, line);
  std::string out = convert_or_empty(source);
  ASSERT_FALSE(out.empty()) << convert_error_text();
  a = read_archive(out);
  bodies = chapter_bodies(a);
  ASSERT_EQ(bodies.size(), 2u);
  size_t words = 0;
  for (const std::string& b : bodies) {
    EXPECT_LT(b.size(), kConvertChapterMax);
    EXPECT_EQ(b.compare(0, 7, "<p>word"), 0);
    EXPECT_EQ(b.compare(b.size() - 10, 10, "word</p>\n\n") == 0 || b.compare(b.size() - 9, 9, "word</p>\n") == 0,
              true);
    for (size_t i = b.find("word"); i != std::string::npos; i = b.find("word", i + 4)) words++;
  }
  EXPECT_EQ(words, line.size() / 5);
  ASSERT_EQ(book_open(source.c_str()), 1) << book_last_error();
  EXPECT_EQ(book_word_count(), line.size() / 5);
  book_close();
}

TEST(TxtConvert, TextIsEscapedAndControlCharactersDropped) {
  TempDataFolder data;
  auto a = convert_bytes(data, "esc.txt", "Tom & \"Jerry\" <b>\x01\x0c\tend\n");
  EXPECT_EQ(joined(chapter_bodies(a)), "<p>Tom &amp; &quot;Jerry&quot; &lt;b&gt;\tend</p>\n");
}

TEST(TxtConvert, Utf16TextsConvertToTheSameBookAsUtf8) {
  TempDataFolder data;
  std::string utf8 = "Chapter 1\n\nS\xC3\xA4\xC3\xA4 \xE2\x80\x94 \xF0\x9F\x98\x80 fine.\n";
  std::u16string units = u"Chapter 1\n\nS\u00E4\u00E4 \u2014 \U0001F600 fine.\n";
  std::string le = "\xFF\xFE", be = "\xFE\xFF";
  for (char16_t u : units) {
    le += std::string{char(u & 0xFF), char(u >> 8)};
    be += std::string{char(u >> 8), char(u & 0xFF)};
  }
  auto base = chapter_bodies(convert_bytes(data, "u8.txt", utf8));
  ASSERT_EQ(base.size(), 1u);
  EXPECT_EQ(chapter_bodies(convert_bytes(data, "le.txt", le)), base);
  EXPECT_EQ(chapter_bodies(convert_bytes(data, "be.txt", be)), base);
  // Latin-1 "é" is not UTF-8: read as Windows-1252.
  EXPECT_EQ(joined(chapter_bodies(convert_bytes(data, "latin.txt", "caf\xE9\n"))), "<p>caf\xC3\xA9</p>\n");
}

TEST(TxtConvert, UnreadableEmptyAndOversizedTextsFail) {
  TempDataFolder data;
  struct Case {
    const char* name;
    int64_t size;  // -1: no file
    const char* contents;
    const char* error;
  } cases[] = {
      {"missing.txt", -1, "", "The file is not there"},
      {"empty.txt", 0, "", "This text file could not be read"},
      {"blank.txt", 0, " \n\t\n\n", "This text file could not be read"},
      {"huge.txt", int64_t(kTxtMaxFileSize) + 1, "", "This text file could not be read"},
      {"limit.txt", int64_t(kTxtMaxFileSize), "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string device = std::string("/mnt/us/documents/") + c.name;
    if (c.size >= 0) {
      data.write(device, c.contents);
      if (c.size > 0) {
        // Sparse: NUL bytes, which the escaping drops, after one word.
        data.write(device, "word ");
        ASSERT_EQ(truncate(data.host(device).c_str(), c.size), 0);
      }
    }
    char out[4200];
    int r = convert_to_epub(device.c_str(), out, sizeof out);
    if (c.error) {
      EXPECT_EQ(r, -1);
      EXPECT_STREQ(convert_error_text(), c.error);
    } else {
      EXPECT_EQ(r, 1) << convert_error_text();
    }
  }
}

}  // namespace
