// Text measuring and drawing: kerning against a shaper's numbers, UTF-8
// decoding, the UI fallback face, style mapping, the caches' whole-table
// emptying, draw/measure agreement and the user font family.
#include "display/text.h"

#include <gtest/gtest.h>
#include <hb.h>
#include <stb_truetype.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "display/font_builtin_tables.h"
#include "display/font_cache.h"
#include "display/font_fallback.h"
#include "display/framebuffer.h"
#include "platform/paths.h"
#include "resources/embedded.h"
#include "support/requirement.h"
#include "support/run_command.h"
#include "support/screen_png.h"
#include "support/temp_dir.h"

namespace {

const char* const kFaceFiles[kFontSlotCount] = {
    "SourceSerif4_400Regular.ttf", "SourceSerif4_400Regular_Italic.ttf", "SourceSerif4_700Bold.ttf",
    "HankenGrotesk_400Regular.ttf", "HankenGrotesk_600SemiBold.ttf",
};

// A built-in face opened straight through stb_truetype, as an oracle.
struct Oracle {
  stbtt_fontinfo info;
  explicit Oracle(int slot) {
    std::string name = std::string("fonts/") + kFaceFiles[slot];
    size_t length = 0;
    const unsigned char* data = embedded_find(name.c_str(), &length);
    EXPECT_NE(data, nullptr) << name;
    EXPECT_TRUE(stbtt_InitFont(&info, data, stbtt_GetFontOffsetForIndex(data, 0)));
  }
  float scale(float pixels) const { return stbtt_ScaleForPixelHeight(&info, pixels); }
  int glyph(uint32_t cp) const { return stbtt_FindGlyphIndex(&info, (int)cp); }
  int advance(int glyph) const {
    int adv = 0, lsb = 0;
    stbtt_GetGlyphHMetrics(&info, glyph, &adv, &lsb);
    return adv;
  }
  int units_per_em() const { return (int)std::lround(1.0f / stbtt_ScaleForMappingEmToPixels(&info, 1.0f)); }
};

class TextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(text_init());
    text_fonts_load(nullptr);
  }
};

// Expected values from the shaper, in font units: the summed advances of the
// pair with kerning minus without, e.g.
//   hb-shape --features=-liga --output-format=json F.ttf AV
//   hb-shape --features=-liga,-kern --output-format=json F.ttf AV
// (sum of "ax" with minus without).
struct KernCase {
  int slot;
  const char* pair;
  int expected;
};

const KernCase kKernCases[] = {
    {kFontSerifRegular, "AV", -119}, {kFontSerifRegular, "To", -55},  {kFontSerifRegular, "Yo", -75},
    {kFontSerifRegular, "LT", -90},  {kFontSerifRegular, "P.", -110}, {kFontSerifRegular, "WA", -105},
    {kFontSerifRegular, "ry", 15},   {kFontSerifRegular, "f.", -25},  {kFontSerifRegular, "AC", -39},
    {kFontSerifRegular, "HH", 0},    {kFontSerifRegular, "y,", -95},  {kFontSerifRegular, "Av", -70},
    {kFontSerifItalic, "AV", -100},  {kFontSerifItalic, "Ta", -47},   {kFontSerifItalic, "f.", -55},
    {kFontSerifItalic, "ry", 15},    {kFontSerifBold, "AV", -109},    {kFontSerifBold, "Yo", -82},
    {kFontSerifBold, "ov", -11},     {kFontSerifBold, "ry", 19},      {kFontUiRegular, "AV", -81},
    {kFontUiRegular, "To", -95},     {kFontUiRegular, "LT", -119},    {kFontUiRegular, "P.", 0},
    {kFontUiRegular, "ov", -14},     {kFontUiRegular, "y,", -40},     {kFontUiRegular, "HH", 0},
    {kFontUiSemibold, "AV", -85},    {kFontUiSemibold, "LT", -114},   {kFontUiSemibold, "ov", -16},
    {kFontUiSemibold, "Av", -57},
};

TEST_F(TextTest, KerningPairsMatchTheShaperForEveryFace) {
  for (const KernCase& c : kKernCases) {
    int g1 = text_glyph_lookup(c.slot, (unsigned char)c.pair[0]).glyph;
    int g2 = text_glyph_lookup(c.slot, (unsigned char)c.pair[1]).glyph;
    ASSERT_NE(g1, 0);
    ASSERT_NE(g2, 0);
    EXPECT_EQ(text_kern_lookup(c.slot, g1, g2), c.expected) << "slot " << c.slot << " " << c.pair;
    // Cached answer is the same.
    EXPECT_EQ(text_kern_lookup(c.slot, g1, g2), c.expected) << "slot " << c.slot << " " << c.pair;
  }
}

// Every pair of printable ASCII, Latin-1 letters and some Cyrillic, in every
// face, against HarfBuzz shaping the same pair with and without 'kern'.
// The summed advance of the pair, or INT32_MIN when substitutions changed the
// glyphs (then there is nothing to compare).
int shaped_advance(hb_font_t* font, const uint32_t pair[2], const int glyphs[2], bool kern) {
  hb_buffer_t* buf = hb_buffer_create();
  hb_buffer_add_codepoints(buf, pair, 2, 0, 2);
  hb_buffer_guess_segment_properties(buf);
  hb_feature_t features[4];
  const char* names[] = {kern ? "kern" : "-kern", "-liga", "-clig", "-calt"};
  for (int i = 0; i < 4; i++) hb_feature_from_string(names[i], -1, &features[i]);
  hb_shape(font, buf, features, 4);
  unsigned n = 0;
  hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
  hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, nullptr);
  bool same = n == 2 && (int)info[0].codepoint == glyphs[0] && (int)info[1].codepoint == glyphs[1];
  int total = same ? pos[0].x_advance + pos[1].x_advance : INT32_MIN;
  hb_buffer_destroy(buf);
  return total;
}

TEST_F(TextTest, KerningOfLetterPairsMatchesHarfBuzz) {
  std::vector<uint32_t> chars;
  for (uint32_t c = '!'; c <= '~'; c++) chars.push_back(c);
  for (uint32_t c = 0xC0; c <= 0xFF; c++) chars.push_back(c);
  for (uint32_t c : {0x410u, 0x413u, 0x414u, 0x41Bu, 0x422u, 0x423u, 0x430u, 0x434u, 0x43Bu, 0x443u}) chars.push_back(c);
  for (int slot = 0; slot < kFontSlotCount; slot++) {
    size_t length = 0;
    const unsigned char* data = embedded_find((std::string("fonts/") + kFaceFiles[slot]).c_str(), &length);
    hb_blob_t* blob = hb_blob_create((const char*)data, (unsigned)length, HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, 0);
    hb_font_t* font = hb_font_create(face);
    int mismatches = 0, kerned = 0, compared = 0;
    for (uint32_t a : chars) {
      int ga = text_glyph_lookup(slot, a).glyph;
      if (ga == 0) continue;
      for (uint32_t b : chars) {
        int gb = text_glyph_lookup(slot, b).glyph;
        if (gb == 0) continue;
        const uint32_t pair[2] = {a, b};
        const int glyphs[2] = {ga, gb};
        int with = shaped_advance(font, pair, glyphs, true), without = shaped_advance(font, pair, glyphs, false);
        if (with == INT32_MIN || without == INT32_MIN) continue;
        int ours = text_kern_lookup(slot, ga, gb);
        compared++;
        kerned += ours != 0;
        if (ours != with - without && ++mismatches <= 5) {
          ADD_FAILURE() << "slot " << slot << " pair U+" << std::hex << a << " U+" << b << std::dec << ": " << ours
                        << " vs " << with - without;
        }
      }
    }
    EXPECT_EQ(mismatches, 0) << "slot " << slot;
    EXPECT_GT(compared, 20000) << "slot " << slot;  // substitutions leave most pairs alone
    EXPECT_GT(kerned, 500) << "slot " << slot;
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
  }
}

TEST_F(TextTest, KernedPairIsNarrowerByThePair) {
  struct Case {
    int style;
    int slot;
  } cases[] = {{kStyleRegular, kFontSerifRegular}, {kStyleUi, kFontUiRegular}};
  for (const Case& c : cases) {
    Oracle o(c.slot);
    float av = text_width("AV", c.style, 56);
    float a = text_width("A", c.style, 56);
    float v = text_width("V", c.style, 56);
    EXPECT_LT(av, a + v);
    int kern = text_kern_lookup(c.slot, o.glyph('A'), o.glyph('V'));
    EXPECT_NEAR(a + v - av, -kern * o.scale(56), 1e-3);
  }
}

TEST_F(TextTest, WidthIsAdvancesTimesScale) {
  Oracle o(kFontSerifRegular);
  float expected = 0;
  for (const char* p = "Hm"; *p; p++) expected += o.advance(o.glyph((unsigned char)*p)) * o.scale(56);
  ASSERT_EQ(text_kern_lookup(0, o.glyph('H'), o.glyph('m')), 0);
  EXPECT_NEAR(text_width("Hm", kStyleRegular, 56), expected, 1e-3);
  EXPECT_EQ(text_width("", kStyleRegular, 56), 0.0f);
  EXPECT_EQ(text_width(nullptr, kStyleRegular, 56), 0.0f);
}

TEST_F(TextTest, StylesMapToSlotsAndSizes) {
  const char* samples[] = {"Heading", "AVAST ye", "Chapter 12"};
  for (const char* s : samples) {
    EXPECT_FLOAT_EQ(text_width(s, kStyleHeading, 40), text_width(s, kStyleBold, 54)) << s;
    // Styles outside the table use the regular face at the given size.
    for (int style : {-1, 4, 5, 9, 12, 99}) {
      EXPECT_EQ(text_width(s, style, 40), text_width(s, kStyleRegular, 40)) << s << " style " << style;
    }
    EXPECT_NE(text_width(s, kStyleItalic, 40), text_width(s, kStyleRegular, 40)) << s;
    EXPECT_NE(text_width(s, kStyleUi, 40), text_width(s, kStyleUiSemibold, 40)) << s;
    EXPECT_NE(text_width(s, kStyleUi, 40), text_width(s, kStyleRegular, 40)) << s;
  }
}

TEST_F(TextTest, Utf8DecodingMeasuresLikeTheDecodedText) {
  struct Case {
    const char* input;
    const char* same_as;  // well-formed UTF-8 of what the input must decode to
  } cases[] = {
      {"\xE9", "\xC3\xA9"},                                  // lone Latin-1 byte is its own code point
      {"caf\xE9 au", "caf\xC3\xA9 au"},                        // also inside a word
      {"x\xC3", "x\xC3\x83"},                                 // lead byte at the end
      {"V\xE2\x80" "A", "V\xEF\xBF\xBD" "A"},                // cut 3-byte sequence, then the next byte
      {"V\xF0\x9F\x98" "b", "V\xEF\xBF\xBD" "b"},            // cut 4-byte sequence
      {"\xC0\xAF", "\xC3\x80\xC2\xAF"},                      // C0 and C1 are not lead bytes
      {"\xF5" "a", "\xC3\xB5" "a"},                          // F5 and above are not lead bytes
      {"\xE2\x82\xAC" "5", "\xE2\x82\xAC" "5"},              // a whole sequence (euro sign)
      {"\xC3\xA9\xC3\xA9", "\xC3\xA9\xC3\xA9"},
  };
  for (const Case& c : cases) {
    for (int style : {kStyleRegular, kStyleUi}) {
      float w = text_width(c.input, style, 48);
      EXPECT_GT(w, 0) << c.same_as;
      EXPECT_EQ(w, text_width(c.same_as, style, 48)) << c.same_as << " style " << style;
    }
  }
  // The cut sequence is one replacement character that breaks the V-A pair,
  // not a lost "A".
  EXPECT_NE(text_width("V\xE2\x80" "A", kStyleRegular, 48), text_width("VA", kStyleRegular, 48));
  EXPECT_GT(text_width("V\xE2\x80" "A", kStyleRegular, 48), text_width("V", kStyleRegular, 48));
}

TEST_F(TextTest, UiFaceBorrowsMissingGlyphsFromTheSerifFace) {
  Oracle ui(kFontUiRegular), serif(kFontSerifRegular), ui_bold(kFontUiSemibold), serif_bold(kFontSerifBold);
  const uint32_t zhe = 0x416;  // Cyrillic capital zhe: in the serif faces only
  ASSERT_EQ(ui.glyph(zhe), 0);
  ASSERT_NE(serif.glyph(zhe), 0);
  const int size = 44;
  float expected = serif.advance(serif.glyph(zhe)) * ui.scale(size) * ui.units_per_em() / serif.units_per_em();
  EXPECT_NEAR(text_width("\xD0\x96", kStyleUi, size), expected, 1e-3);
  float expected_bold = serif_bold.advance(serif_bold.glyph(zhe)) * ui_bold.scale(size) *
                        ui_bold.units_per_em() / serif_bold.units_per_em();
  EXPECT_NEAR(text_width("\xD0\x96", kStyleUiSemibold, size), expected_bold, 1e-3);

  // A letter the UI face has stays in the UI face.
  EXPECT_NEAR(text_width("\xC3\xBC", kStyleUi, size), ui.advance(ui.glyph(0xFC)) * ui.scale(size), 1e-3);

  // The borrowed glyph is neither kerned nor kerned against.
  float a = text_width("A", kStyleUi, size);
  float zhe_w = text_width("\xD0\x96", kStyleUi, size);
  EXPECT_NEAR(text_width("A\xD0\x96" "A", kStyleUi, size), a + zhe_w + a, 1e-3);
  // With no installed face to ask, what no carried face has is the serif
  // face's missing-glyph box, below U+2000 (here U+0531, Armenian) and above
  // it (U+4E00), never nothing.
  font_fallback_enable(false);
  EXPECT_EQ(text_glyph_lookup(kFontSerifRegular, 0x531).glyph, 0);
  EXPECT_NEAR(text_width("\xD4\xB1", kStyleRegular, size), serif.advance(0) * serif.scale(size), 1e-3);
  EXPECT_EQ(text_glyph_lookup(kFontSerifRegular, 0x4E00).glyph, 0);
  EXPECT_NEAR(text_width("\xE4\xB8\x80", kStyleRegular, size), serif.advance(0) * serif.scale(size), 1e-3);
  font_fallback_enable(true);
}

TEST_F(TextTest, MissingSpecialSpacesTakeNoRoomAndBreakKerning) {
  Oracle o(kFontSerifRegular);
  uint32_t missing = 0;
  for (uint32_t cp : {0x200Bu, 0x2060u, 0x200Du, 0x2061u}) {
    if (o.glyph(cp) == 0) {
      missing = cp;
      break;
    }
  }
  ASSERT_NE(missing, 0u);
  char text[16];
  std::snprintf(text, sizeof text, "A%c%c%cV", (char)(0xE0 | missing >> 12), (char)(0x80 | (missing >> 6 & 0x3F)),
                (char)(0x80 | (missing & 0x3F)));
  float kern_a0 = text_kern_lookup(0, o.glyph('A'), 0) * o.scale(50);
  EXPECT_NEAR(text_width(text, kStyleRegular, 50),
              text_width("A", kStyleRegular, 50) + kern_a0 + text_width("V", kStyleRegular, 50), 1e-3);
}

TEST_F(TextTest, GlyphCacheEmptiesWholeAndStaysRight) {
  Oracle o(kFontSerifRegular), ui(kFontUiRegular);
  font_caches_clear();
  int max_seen = 0;
  bool emptied = false;
  int last = 0;
  // 5000 distinct code points over two faces: passes the 3072-entry limit.
  for (uint32_t i = 0; i < 5000; i++) {
    uint32_t cp = 0x20 + i;
    int slot = i % 2 ? kFontUiRegular : kFontSerifRegular;
    const Oracle& ref = i % 2 ? ui : o;
    GlyphInfo g = text_glyph_lookup(slot, cp);
    ASSERT_EQ(g.glyph, ref.glyph(cp)) << cp;
    ASSERT_EQ(g.advance, ref.advance(ref.glyph(cp))) << cp;
    int count = text_cache_stats().glyphs;
    if (count < last) emptied = true;
    last = count;
    if (count > max_seen) max_seen = count;
  }
  EXPECT_TRUE(emptied);
  EXPECT_LE(max_seen, kGlyphCacheLimit);
  // Earlier code points come back right after the emptying.
  for (uint32_t cp = 0x20; cp < 0x200; cp++) {
    EXPECT_EQ(text_glyph_lookup(kFontSerifRegular, cp).glyph, o.glyph(cp)) << cp;
  }
}

TEST_F(TextTest, KerningCacheEmptiesWholeAndStaysRight) {
  Oracle o(kFontSerifRegular);
  int a = o.glyph('A'), v = o.glyph('V');
  font_caches_clear();
  bool emptied = false;
  int last = 0, max_seen = 0;
  for (int g1 = 1; g1 <= 160; g1++) {
    for (int g2 = 1; g2 <= 100; g2++) {
      text_kern_lookup(kFontSerifRegular, g1, g2);
      int count = text_cache_stats().kerning_pairs;
      if (count < last) emptied = true;
      last = count;
      if (count > max_seen) max_seen = count;
    }
  }
  EXPECT_TRUE(emptied);
  EXPECT_LE(max_seen, kKernCacheLimit);
  EXPECT_EQ(text_kern_lookup(kFontSerifRegular, a, v), -119);
}

TEST_F(TextTest, BitmapCacheEmptiesWholeAndStaysRight) {
  Oracle o(kFontSerifRegular);
  font_caches_clear();
  int g = o.glyph('g');
  float scale = o.scale(56);
  const GlyphBitmap* first = font_glyph_bitmap(kFontSerifRegular, g, scale);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first->coverage, nullptr);
  std::vector<uint8_t> before(first->coverage, first->coverage + first->width * first->height);
  int w = first->width, h = first->height;
  bool emptied = false;
  int last = 1, max_seen = 0;
  for (int glyph = 1; glyph < 400; glyph++) {
    for (int size = 20; size < 32; size++) {
      font_glyph_bitmap(kFontSerifRegular, glyph, o.scale((float)size));
      TextCacheStats st = text_cache_stats();
      if (st.bitmaps < last) emptied = true;
      last = st.bitmaps;
      if (st.bitmaps > max_seen) max_seen = st.bitmaps;
      ASSERT_LE(st.bitmap_bytes, kBitmapCacheMaxBytes + 4096 * 4096);
    }
  }
  EXPECT_TRUE(emptied);
  EXPECT_LE(max_seen, kBitmapCacheLimit + 1);
  const GlyphBitmap* again = font_glyph_bitmap(kFontSerifRegular, g, scale);
  ASSERT_NE(again, nullptr);
  ASSERT_EQ(again->width, w);
  ASSERT_EQ(again->height, h);
  EXPECT_EQ(std::memcmp(again->coverage, before.data(), before.size()), 0);
}

// Draws into a white page of its own, put in place of the framebuffer's pixels.
class TextDrawTest : public TextTest {
 protected:
  static constexpr int kW = 600, kH = 200;
  std::vector<uint8_t> page;
  uint8_t* saved_pixels = nullptr;
  int saved_w = 0, saved_h = 0;

  void SetUp() override {
    TextTest::SetUp();
    Framebuffer& fb = fb_state();
    saved_pixels = fb.pixels;
    saved_w = fb.width;
    saved_h = fb.height;
    page.assign(kW * kH, 255);
    fb.pixels = page.data();
    fb.width = kW;
    fb.height = kH;
  }
  void TearDown() override {
    Framebuffer& fb = fb_state();
    fb.pixels = saved_pixels;
    fb.width = saved_w;
    fb.height = saved_h;
  }
  void clear() { page.assign(kW * kH, 255); }
};

TEST_F(TextDrawTest, DrawnTextEndsWhereTheMeasureSays) {
  // Drawing s then "H" at x + text_width(s) gives the same pixels as drawing
  // s + "H" in one go, whenever the last letter of s does not kern with H.
  Oracle o(kFontSerifRegular);
  const char* cases[] = {"AVAil", "Wavel", "Tonal", "fi", "yin", "Illicit", "\xC3\xA9tail"};
  for (const char* s : cases) {
    std::string last(s + std::strlen(s) - 1);
    ASSERT_EQ(text_kern_lookup(0, text_glyph_lookup(0, (unsigned char)last[0]).glyph, o.glyph('H')), 0) << s;
    for (float x : {10.0f, 33.3f, 101.75f}) {
      clear();
      text_draw((std::string(s) + "H").c_str(), kStyleRegular, 56, x, 120.6f);
      std::vector<uint8_t> joined = page;
      clear();
      text_draw(s, kStyleRegular, 56, x, 120.6f);
      text_draw("H", kStyleRegular, 56, x + text_width(s, kStyleRegular, 56), 120.6f);
      EXPECT_EQ(page, joined) << s << " at " << x;
    }
  }
}

TEST_F(TextDrawTest, GlyphsDarkenAndStayInsideTheirBox) {
  text_draw("Ag", kStyleRegular, 60, 20.9f, 100.2f);
  int dark = 0, grey = 0;
  int min_x = kW, max_x = 0, min_y = kH, max_y = 0;
  for (int y = 0; y < kH; y++) {
    for (int x = 0; x < kW; x++) {
      uint8_t v = page[y * kW + x];
      if (v == 255) continue;
      if (v < 64) dark++;
      else grey++;
      min_x = std::min(min_x, x);
      max_x = std::max(max_x, x);
      min_y = std::min(min_y, y);
      max_y = std::max(max_y, y);
    }
  }
  EXPECT_GT(dark, 100);  // solid ink
  EXPECT_GT(grey, 20);   // anti-aliased edges
  EXPECT_GE(min_x, 20);
  EXPECT_LE(max_x, 20 + (int)text_width("Ag", kStyleRegular, 60) + 2);
  EXPECT_LT(min_y, 100);  // cap height above the baseline
  EXPECT_GT(max_y, 100);  // the descender of g below it

  // Darkening: on white paper a pixel of coverage c becomes 255 - c; drawing
  // again over it gives old x (255 - c) / 255 with the exact integer formula.
  std::vector<uint8_t> once = page;
  text_draw("Ag", kStyleRegular, 60, 20.9f, 100.2f);
  for (size_t i = 0; i < page.size(); i++) {
    uint32_t c = 255 - once[i];
    ASSERT_EQ(page[i], (once[i] * (255 - c) * 32897u) >> 23) << i;
  }
  // On grey paper full coverage gives black, and paper stays paper.
  page.assign(kW * kH, 128);
  text_draw("I", kStyleBold, 80, 100, 150);
  int blacks = 0;
  for (uint8_t v : page) blacks += v == 0;
  EXPECT_GT(blacks, 50);
  EXPECT_EQ(page[0], 128);
}

// Letters of scripts the carried faces lack come from the installed faces
// (the test machine has fonts-droid-fallback and the DejaVu faces), measured
// and drawn with them; what no installed face has is a box; characters that
// are never drawn stay without room.
TEST_F(TextDrawTest, LettersNoCarriedFaceHasComeFromAnInstalledFace) {
  Oracle serif(kFontSerifRegular);
  const int size = 48;
  const float box = serif.advance(0) * serif.scale(size);
  struct Case {
    const char* text;
    uint32_t cp;
    bool installed;  // some installed face has it
    bool dark;       // draws ink
  } cases[] = {
      {"\xE6\x97\xA5", 0x65E5, true, true},      // Japanese (kanji)
      {"\xE3\x81\x82", 0x3042, true, true},      // Japanese (hiragana)
      {"\xE1\xBC\x80", 0x1F00, true, true},      // polytonic Greek
      {"\xD8\xB3", 0x633, true, true},            // Arabic
      {"\xE2\x86\xA9", 0x21A9, true, true},      // a footnote's return arrow
      {"\xF4\x8F\xBF\xBD", 0x10FFFD, false, true},  // private use: a box
      {"\xE2\x80\x8B", 0x200B, false, false},    // zero-width space
      {"\xEF\xBB\xBF", 0xFEFF, false, false},    // byte-order mark
  };
  for (const Case& c : cases) {
    if (c.dark) ASSERT_EQ(text_glyph_lookup(kFontSerifRegular, c.cp).glyph, 0) << c.text;
    if (c.dark) EXPECT_EQ(font_fallback_slot(c.cp) >= kFontSlotCount, c.installed) << c.text;
    for (int style : {kStyleRegular, kStyleBold, kStyleUi, kStyleUiSemibold}) {
      float w = text_width(c.text, style, size);
      if (!c.dark) {
        EXPECT_EQ(w, 0.0f) << c.text;
        continue;
      }
      EXPECT_GT(w, 0.2f * size) << c.text << " style " << style;
      if (!c.installed && style == kStyleRegular) EXPECT_NEAR(w, box, 1e-3) << c.text;
      // Borrowed glyphs are not kerned: three measure three times one.
      std::string three = std::string(c.text) + c.text + c.text;
      EXPECT_NEAR(text_width(three.c_str(), style, size), 3 * w, 1e-2) << c.text;
    }
    clear();
    text_draw(c.text, kStyleRegular, size, 100, 120);
    int dark = 0;
    for (uint8_t v : page) dark += v < 128;
    EXPECT_EQ(dark > 20, c.dark) << c.text;
    // Drawn to the measured advance: a letter drawn after it lands where a
    // measure of both says.
    std::string joined = std::string(c.text) + "H";
    clear();
    text_draw(joined.c_str(), kStyleRegular, size, 100, 120);
    std::vector<uint8_t> one_go = page;
    clear();
    text_draw(c.text, kStyleRegular, size, 100, 120);
    text_draw("H", kStyleRegular, size, 100 + text_width(c.text, kStyleRegular, size), 120);
    EXPECT_EQ(page, one_go) << c.text;
  }
  // The answer is kept per character: asked again, the same face.
  EXPECT_EQ(font_fallback_slot(0x65E5), font_fallback_slot(0x65E5));
}

// A combining mark (Latin accents written apart, Arabic tanween, Hebrew
// points, a mark past the Basic Multilingual Plane) takes no room: the word
// measures as without it, and its ink lies over the letter before it, never
// right of the word's measured end; a mark that opens a word ends at the pen.
TEST_F(TextDrawTest, CombiningMarksTakeNoRoomAndStayOverTheirLetter) {
  struct Case {
    const char* marked;
    const char* plain;
  } cases[] = {
      {"cafe\xCC\x81", "cafe"},                            // e + U+0301
      {"x\xD9\x8C", "x"},                                  // x + dammatan (U+064C)
      {"\xD8\xA8\xD9\x8B", "\xD8\xA8"},                    // beh + fathatan
      {"\xD7\xA9\xD6\xB8", "\xD7\xA9"},                    // shin + qamats
      {"a\xF0\x91\x84\x80", "a"},                          // a + U+11100 (a mark past the BMP)
      {"nai\xCC\x88\xCC\x81ve", "naive"},                  // two marks on one letter
  };
  for (const Case& c : cases) {
    for (int size : {28, 72}) {
      SCOPED_TRACE(std::string(c.marked) + " at " + std::to_string(size));
      const float w = text_width(c.marked, kStyleRegular, size);
      EXPECT_EQ(w, text_width(c.plain, kStyleRegular, size));
      const float x = 50.5f;
      clear();
      text_draw(c.plain, kStyleRegular, size, x, 120);
      std::vector<uint8_t> plain = page;
      clear();
      text_draw(c.marked, kStyleRegular, size, x, 120);
      int changed = 0, max_x = 0;
      for (int y = 0; y < kH; y++) {
        for (int px = 0; px < kW; px++) {
          changed += page[y * kW + px] != plain[y * kW + px];
          if (page[y * kW + px] < 255) max_x = std::max(max_x, px);
        }
      }
      if (font_fallback_slot(0x11100) < 0 && std::strstr(c.marked, "\xF0\x91\x84\x80")) continue;
      EXPECT_GT(changed, 5) << "the mark is drawn";
      EXPECT_LE(max_x, static_cast<int>(x + w)) << "ink past the word's end";
    }
  }
  // A mark with nothing before it takes no room and ends at the pen.
  EXPECT_EQ(text_width("\xD9\x8B" "ab", kStyleRegular, 48), text_width("ab", kStyleRegular, 48));
  clear();
  text_draw("\xD9\x8B", kStyleRegular, 48, 300, 120);
  for (int y = 0; y < kH; y++)
    for (int px = 301; px < kW; px++) ASSERT_EQ(page[y * kW + px], 255) << "right of the pen at " << px;
}

TEST_F(TextDrawTest, ClipsAtEveryEdgeAndOddSizes) {
  struct Case {
    float x, baseline;
  } cases[] = {{-30, 50}, {kW - 20, 50}, {100, 10}, {100, kH + 15}, {-5000, -5000}, {5000, 5000}, {1e30f, 10}, {-1e30f, 10}, {10, NAN}};
  for (const Case& c : cases) {
    clear();
    text_draw("Wgjy\xC3\x89", kStyleHeading, 64, c.x, c.baseline);  // must not touch memory outside
  }
  // Sizes no screen asks for: nothing drawn at 0 or below, and a giant size
  // neither crashes nor fills the bitmap cache with one glyph.
  clear();
  text_draw("Wg", kStyleRegular, 0, 100, 100);
  text_draw("Wg", kStyleRegular, -40, 100, 100);
  EXPECT_EQ(page, std::vector<uint8_t>(kW * kH, 255));
  EXPECT_EQ(text_width("Wg", kStyleRegular, -40), 0.0f);
  text_draw("Wg", kStyleRegular, 100000, 0, 100);
  EXPECT_GT(text_width("Wg", kStyleRegular, 100000), 0.0f);
  EXPECT_LE(text_cache_stats().bitmap_bytes, kBitmapCacheMaxBytes);
  SUCCEED();
}

TEST_F(TextDrawTest, ASampleOfEveryStyleReadsBack) {
  // Every style drawn once, then read back by the text recogniser: kerning,
  // ligatures and the fallback face must still make readable words.
  if (run_output("command -v tesseract").empty()) SKIP_OR_FAIL_IN_CI("tesseract is missing");
  text_draw("AVATAR Toward Yonder, WAVE.", kStyleRegular, 40, 10, 40);
  text_draw("Italic: fjord office yacht", kStyleItalic, 36, 10, 80);
  text_draw("Heading AV", kStyleHeading, 32, 10, 130);
  text_draw("UI: Settings \xE2\x80\xA2 \xD0\x96\xD1\x83\xD1\x80\xD0\xBD\xD0\xB0\xD0\xBB \xC3\xBC", kStyleUi, 30, 10,
            165);
  text_draw("Semibold 12:45 \xE2\x80\xB9 3 of 9 \xE2\x80\xBA", kStyleUiSemibold, 24, 10, 192);
  GreyImage img;
  img.w = kW;
  img.h = kH;
  img.pixels.assign(page.begin(), page.end());
  TempDir scratch("text-sample");
  std::string text = ocr_rect(img, 0, 0, kW, 210, scratch.path("sample.png"));
  for (const char* want : {"AVATAR", "Toward", "fjord", "office", "Heading", "Settings", "Semibold"}) {
    EXPECT_NE(text.find(want), std::string::npos) << want << " in:\n" << text;
  }
  // A person can still look at it: FOLIVEX_TEXT_SAMPLE names a PGM to write.
  if (const char* out = std::getenv("FOLIVEX_TEXT_SAMPLE")) {
    FILE* f = std::fopen(out, "wb");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "P5\n%d %d\n255\n", kW, kH);
    std::fwrite(page.data(), 1, page.size(), f);
    std::fclose(f);
  }
  // Each style has a face of its own: the same words differ from the
  // regular face's pixels in every other style, and the UI's semibold from
  // the UI's regular. A style drawn with the wrong face reads back as well.
  auto drawn = [&](int style) {
    clear();
    text_draw("Hamburgefonts 0123", style, 30, 10, 60);
    return page;
  };
  const std::vector<uint8_t> regular = drawn(kStyleRegular), ui = drawn(kStyleUi);
  for (int style : {kStyleItalic, kStyleBold, kStyleHeading, kStyleUi, kStyleUiSemibold}) {
    EXPECT_NE(drawn(style), regular) << "style " << style;
  }
  EXPECT_NE(drawn(kStyleUiSemibold), ui);
}

}  // namespace

namespace {

// A font family folder made of copies of the built-in faces under user names.
class FontFamilyTest : public TextTest {
 protected:
  std::filesystem::path dir;
  void SetUp() override {
    TextTest::SetUp();
    // Outside "/tmp" and "/mnt/us", so the path is used as it is.
    char templ[] = "fvfonts-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir = std::filesystem::absolute(templ);
  }
  void TearDown() override {
    text_fonts_load(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  void copy_face(int slot, const char* name) {
    size_t length = 0;
    const unsigned char* data = embedded_find((std::string("fonts/") + kFaceFiles[slot]).c_str(), &length);
    FILE* f = std::fopen((dir / name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(data, 1, length, f);
    std::fclose(f);
  }
  void write_file(const char* name, const char* bytes) {
    FILE* f = std::fopen((dir / name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(bytes, f);
    std::fclose(f);
  }
  std::string prefix(const char* family) { return (dir / family).string(); }
};

const char kSample[] = "Quick AVATAR, jumpy fox.";

TEST_F(FontFamilyTest, MissingItalicUsesTheUsersRegularFace) {
  // The user's "regular" is really the built-in bold, so it is recognisable.
  copy_face(kFontSerifBold, "Fam-Regular.ttf");
  copy_face(kFontUiRegular, "Fam-Bold.ttf");
  float bold = text_width(kSample, kStyleBold, 50);
  float ui = text_width(kSample, kStyleUi, 50);
  text_fonts_load(prefix("Fam").c_str());
  EXPECT_FLOAT_EQ(text_width(kSample, kStyleRegular, 50), bold);
  EXPECT_FLOAT_EQ(text_width(kSample, kStyleItalic, 50), bold);  // neither -Italic nor -It
  EXPECT_FLOAT_EQ(text_width(kSample, kStyleBold, 50), ui);
  EXPECT_FLOAT_EQ(text_width(kSample, kStyleUi, 50), ui);  // UI slots never change
}

TEST_F(FontFamilyTest, AlternativeNamesAndFallbacks) {
  struct Case {
    const char* family;
    std::vector<std::pair<const char*, int>> files;  // name suffix, built-in slot copied
    const char* damaged;                            // suffix written as garbage, or null
    int expect[3];                                  // built-in slot each style measures like
  } cases[] = {
      // -Roman, -It and -Semibold are the second choices.
      {"A", {{"-Roman.ttf", kFontUiRegular}, {"-It.ttf", kFontUiSemibold}, {"-Semibold.ttf", kFontSerifItalic}},
       nullptr, {kFontUiRegular, kFontUiSemibold, kFontSerifItalic}},
      // The first choice wins over the second.
      {"B", {{"-Regular.ttf", kFontUiRegular}, {"-Roman.ttf", kFontSerifBold}}, nullptr,
       {kFontUiRegular, kFontUiRegular, kFontUiRegular}},
      // No regular face: the others load, missing ones stay built in.
      {"C", {{"-Italic.ttf", kFontUiRegular}}, nullptr, {kFontSerifRegular, kFontUiRegular, kFontSerifBold}},
      // A damaged bold falls back to the user's regular face.
      {"D", {{"-Regular.ttf", kFontUiSemibold}}, "-Bold.ttf", {kFontUiSemibold, kFontUiSemibold, kFontUiSemibold}},
      // A damaged regular leaves everything built in.
      {"E", {}, "-Regular.ttf", {kFontSerifRegular, kFontSerifItalic, kFontSerifBold}},
      // Nothing there at all.
      {"F", {}, nullptr, {kFontSerifRegular, kFontSerifItalic, kFontSerifBold}},
  };
  // Width of the sample in each built-in face, at the style that reaches it.
  const int face_style[kFontSlotCount] = {kStyleRegular, kStyleItalic, kStyleBold, kStyleUi, kStyleUiSemibold};
  float builtin[kFontSlotCount];
  for (int slot = 0; slot < kFontSlotCount; slot++) builtin[slot] = text_width(kSample, face_style[slot], 50);

  for (const Case& c : cases) {
    for (const auto& [suffix, slot] : c.files) copy_face(slot, (std::string(c.family) + suffix).c_str());
    if (c.damaged) write_file((std::string(c.family) + c.damaged).c_str(), "not a font at all, sorry");
    text_fonts_load(prefix(c.family).c_str());
    for (int style = 0; style < 3; style++) {
      EXPECT_FLOAT_EQ(text_width(kSample, style, 50), builtin[c.expect[style]]) << c.family << " style " << style;
    }
  }
  // An empty prefix brings the built-in faces back.
  text_fonts_load("");
  for (int style = 0; style < 3; style++) EXPECT_FLOAT_EQ(text_width(kSample, style, 50), builtin[style]);
}

TEST_F(FontFamilyTest, DevicePrefixGoesThroughThePathMapping) {
  std::filesystem::create_directories(dir / "fonts");
  copy_face(kFontUiSemibold, "fonts/Dev-Regular.ttf");
  float semibold = text_width(kSample, kStyleUiSemibold, 50);
  fs_set_roots(dir.c_str(), (dir / "tmp").c_str());
  text_fonts_load("/mnt/us/fonts/Dev");
  fs_set_roots(nullptr, nullptr);
  EXPECT_FLOAT_EQ(text_width(kSample, kStyleRegular, 50), semibold);
  EXPECT_FLOAT_EQ(text_width(kSample, kStyleBold, 50), semibold);
}

// The built-in faces' direct tables come made from the build: every entry
// must be what the lazy path finds in the face itself.
TEST_F(TextTest, BuiltinDirectTablesMatchTheFaces) {
  for (int slot = 0; slot < kFontSlotCount; slot++) {
    SCOPED_TRACE(kFaceFiles[slot]);
    const FontFastTables& made = kFontBuiltinTables[slot];
    const FontFace& face = font_face(slot);
    int mismatched = 0;
    for (int i = 0; i < kFastGlyphCount; i++) {
      GlyphInfo g = text_glyph_lookup(slot, font_fast_codepoint(i));
      if (made.glyphs[i].glyph != g.glyph || made.glyphs[i].advance != g.advance) mismatched++;
    }
    EXPECT_EQ(mismatched, 0) << "glyph entries";
    int kerned = 0;
    for (uint32_t c1 = 0; c1 < kFastKernChars; c1++) {
      for (uint32_t c2 = 0; c2 < kFastKernChars; c2++) {
        int g1 = text_glyph_lookup(slot, c1).glyph, g2 = text_glyph_lookup(slot, c2).glyph;
        int k = face.has_kerning ? kerning_pair(face.kerning, g1, g2) : 0;
        int16_t expected = k > kFastKernUnknown && k <= INT16_MAX ? (int16_t)k : kFastKernUnknown;
        if (made.kern[c1][c2] != expected) mismatched++;
        kerned += k != 0;
      }
    }
    EXPECT_EQ(mismatched, 0) << "kerning pairs";
    EXPECT_GT(kerned, 100);  // the faces do kern ASCII: a table of zeros would pass the rest
    // What a slot holding its built-in face measures with.
    EXPECT_EQ(std::memcmp(font_fast_tables(slot), &made, sizeof made), 0);
  }
}

TEST_F(FontFamilyTest, UserFacesFillTheirTablesAndBuiltinOnesComeBack) {
  // Copies of the built-in faces measured the lazy way must match the
  // built-in faces measured from the made tables, to the last bit.
  std::string sample;
  for (int c1 = 0x20; c1 < 0x7F; c1++) {
    for (int c2 = 0x20; c2 < 0x7F; c2 += 7) {
      sample += (char)c1;
      sample += (char)c2;
    }
  }
  sample += " AVATAR \u201Cquoted\u201D \u00E9t\u00E9";
  const char* const names[3] = {"Same-Regular.ttf", "Same-Italic.ttf", "Same-Bold.ttf"};
  float builtin[3];
  for (int style = 0; style < 3; style++) {
    builtin[style] = text_width(sample.c_str(), style, 37);
    copy_face(style, names[style]);
  }
  text_fonts_load(prefix("Same").c_str());
  for (int slot = 0; slot < 3; slot++) {
    EXPECT_EQ(font_fast_tables(slot)->kern['A']['V'], kFastKernUnknown) << slot;
    EXPECT_EQ(font_fast_tables(slot)->glyphs['A'].glyph, -1) << slot;
  }
  for (int style = 0; style < 3; style++) EXPECT_EQ(text_width(sample.c_str(), style, 37), builtin[style]) << style;
  EXPECT_NE(font_fast_tables(kFontSerifRegular)->kern['A']['V'], kFastKernUnknown);  // filled as it measured
  text_fonts_load("");
  for (int slot = 0; slot < kFontSlotCount; slot++)
    EXPECT_EQ(std::memcmp(font_fast_tables(slot), &kFontBuiltinTables[slot], sizeof(FontFastTables)), 0) << slot;
}

TEST_F(FontFamilyTest, LoadingEmptiesTheCaches) {
  // Greek: outside the direct tables, so the look-ups land in the caches.
  text_width("cache me \u03BA\u03B1\u03BB\u03AC", kStyleRegular, 40);
  ASSERT_GT(text_cache_stats().glyphs, 0);
  text_fonts_load(nullptr);
  TextCacheStats st = text_cache_stats();
  EXPECT_EQ(st.glyphs, 0);
  EXPECT_EQ(st.kerning_pairs, 0);
  EXPECT_EQ(st.bitmaps, 0);
}

}  // namespace

namespace {

// Run alone (as ctest does), this is the first text call of the process:
// the font choice is read at start-up before anything draws.
TEST(TextFirstUse, FontChoiceAndMeasuringWorkBeforeTheDisplayStarts) {
  text_fonts_load("");
  EXPECT_GT(text_width("Velloran", kStyleRegular, 40), 0.0f);
  EXPECT_GT(text_glyph_lookup(kFontUiRegular, 'V').glyph, 0);
}

}  // namespace
