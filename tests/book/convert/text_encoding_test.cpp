#include "book/convert/text_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string to_utf8(const std::string& bytes, int code_page) {
  ConvertText out{};
  convert_text_to_utf8(&out, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), code_page);
  std::string s(out.data ? out.data : "", out.length);
  convert_text_free(&out);
  return s;
}

std::string utf16(const std::u16string& units, bool big_endian, bool bom = true) {
  std::string out;
  if (bom) out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t u : units) {
    char hi = char(u >> 8), lo = char(u & 0xFF);
    out += big_endian ? std::string{hi, lo} : std::string{lo, hi};
  }
  return out;
}

const char kFffd[] = "\xEF\xBF\xBD";

TEST(ConvertTextToUtf8, CodePagesAndByteOrderMarks) {
  struct Case {
    const char* name;
    std::string in;
    int code_page;
    std::string out;
  } cases[] = {
      {"UTF-8 BOM dropped", "\xEF\xBB\xBFp\xC3\xA4iv\xC3\xA4", kCodePage1252, "p\xC3\xA4iv\xC3\xA4"},
      {"auto: valid UTF-8 kept", "caf\xC3\xA9", kCodePageAuto, "caf\xC3\xA9"},
      {"auto: E9 is 1252", "caf\xE9", kCodePageAuto, "caf\xC3\xA9"},
      {"auto: overlong is 1252", "a\xC0\xAF", kCodePageAuto, "a\xC3\x80\xC2\xAF"},
      {"auto: surrogate is 1252", "\xED\xA0\x80", kCodePageAuto, "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
      {"auto: stray continuation is 1252", "\x80x", kCodePageAuto, "\xE2\x82\xACx"},
      {"auto: cut sequence is 1252", "x\xE2\x82", kCodePageAuto, "x\xC3\xA2\xE2\x80\x9A"},
      {"auto: past U+10FFFF is 1252", "\xF4\x90\x80\x80", kCodePageAuto, "\xC3\xB4\xC2\x90\xE2\x82\xAC\xE2\x82\xAC"},
      {"auto: four bytes kept", "\xF0\x9F\x98\x80", kCodePageAuto, "\xF0\x9F\x98\x80"},
      {"65001 kept", "\xC3\xA9", kCodePageUtf8, "\xC3\xA9"},
      {"65001 broken piece is one U+FFFD", std::string("a\xE2\x82") + "b", kCodePageUtf8,
       std::string("a") + kFffd + "b"},
      {"65001 lone bytes", "\xFF\xC0\xAF", kCodePageUtf8, std::string(kFffd) + kFffd + kFffd},
      {"BOM then broken", "\xEF\xBB\xBF\xE9t\xC3\xA9", kCodePageAuto, std::string(kFffd) + "t\xC3\xA9"},
      {"1252 euro, quotes and undefined bytes", "\x80\x93\x94\x81\x8D\x8F\x90\x9D\xFF", kCodePage1252,
       "\xE2\x82\xAC\xE2\x80\x9C\xE2\x80\x9D\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D\xC3\xBF"},
      {"1251 letters, yo and the undefined byte", "\xC0\xFF\xA8\xB8\x98\xB9", kCodePage1251,
       "\xD0\x90\xD1\x8F\xD0\x81\xD1\x91\xC2\x98\xE2\x84\x96"},
      {"an unknown code page reads as 1252", "\xE9", 437, "\xC3\xA9"},
      {"empty", "", kCodePageAuto, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(to_utf8(c.in, c.code_page), c.out);
  }
}

TEST(ConvertTextToUtf8, Utf16BothOrdersEqualUtf8) {
  // "Ääni 😀 Жук" with a surrogate pair.
  std::u16string units = u"\u00C4\u00E4ni \U0001F600 \u0416\u0443\u043A";
  std::string utf8 = "\xC3\x84\xC3\xA4ni \xF0\x9F\x98\x80 \xD0\x96\xD1\x83\xD0\xBA";
  EXPECT_EQ(to_utf8(utf16(units, false), kCodePage1251), utf8);
  EXPECT_EQ(to_utf8(utf16(units, true), kCodePageUtf8), utf8);
}

TEST(ConvertTextToUtf8, Utf16BrokenUnitsBecomeReplacementCharacters) {
  struct Case {
    const char* name;
    std::u16string units;
    std::string tail;  // an odd byte after the units
    std::string out;
  } cases[] = {
      {"high half alone at the end", u"a\xD83D", "", std::string("a") + kFffd},
      {"high half before a letter", u"\xD83D" u"b", "", std::string(kFffd) + "b"},
      {"low half alone", u"\xDE00" u"c", "", std::string(kFffd) + "c"},
      {"two high halves then a low", u"\xD83D\xD83D\xDE00", "", std::string(kFffd) + "\xF0\x9F\x98\x80"},
      {"odd last byte", u"ab", "x", std::string("ab") + kFffd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(to_utf8(utf16(c.units, false) + c.tail, kCodePageAuto), c.out);
    EXPECT_EQ(to_utf8(utf16(c.units, true) + c.tail, kCodePageAuto), c.out);
  }
  // Fewer than four bytes is no UTF-16 text: two bytes of 1252.
  EXPECT_EQ(to_utf8("\xFF\xFE", kCodePageAuto), "\xC3\xBF\xC3\xBE");
}

TEST(ConvertTextToUtf8, OutputIsAlwaysValidUtf8) {
  std::string all;
  for (int i = 0; i < 256; i++) all.push_back(char(i));
  for (int cp : {kCodePageAuto, kCodePageUtf8, kCodePage1251, kCodePage1252}) {
    for (const std::string& in : {all, "\xEF\xBB\xBF" + all, "\xFF\xFE" + all, "\xFE\xFF" + all}) {
      std::string out = to_utf8(in, cp);
      EXPECT_TRUE(convert_utf8_valid(reinterpret_cast<const uint8_t*>(out.data()), out.size())) << cp;
    }
  }
}

}  // namespace
