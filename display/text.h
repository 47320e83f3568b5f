// Text measuring and drawing with the five built-in faces (and an optional
// user family in slots 0..2), through stb_truetype with three caches: glyph
// lookups, kerning pairs and rendered glyph bitmaps. text_width and text_draw
// agree exactly: a measured line is drawn to the same advance. A letter no
// carried face has is measured and drawn with an installed face that has it
// (display/font_fallback), else shown as the face's missing-glyph box.
#pragma once
#include <cstddef>
#include <cstdint>

enum FontSlot : int {
  kFontSerifRegular = 0,
  kFontSerifItalic = 1,
  kFontSerifBold = 2,
  kFontUiRegular = 3,
  kFontUiSemibold = 4,
};
constexpr int kFontSlotCount = 5;

// Styles: 0 regular, 1 italic, 2 bold, 3 heading (bold at 1.35 x size),
// 10 UI, 11 UI semibold; anything else uses slot 0 at the given size.
enum TextStyle : int {
  kStyleRegular = 0,
  kStyleItalic = 1,
  kStyleBold = 2,
  kStyleHeading = 3,
  kStyleUi = 10,
  kStyleUiSemibold = 11,
};

// Parse the five built-in faces; false when one cannot be parsed.
bool text_init();
// Advance of the whole UTF-8 string in pixels, kerning included; 0 for ""
// and for a size below 1.
float text_width(const char* text, int style, int size);
// Draw in black (darkening) with the pen at x on the baseline; the class map
// is left alone.
void text_draw(const char* text, int style, int size, float x, float baseline);
struct GlyphInfo {
  int glyph;    // 0 when the face lacks the code point
  int advance;  // font units
};
GlyphInfo text_glyph_lookup(int slot, uint32_t codepoint);
// A combining mark (Unicode Mn or Me): measured as no room, drawn over the
// character before it.
bool text_is_combining_mark(uint32_t codepoint);
int text_kern_lookup(int slot, int g1, int g2);  // font units
// Slots 0..2 become the family prefix + "-Regular.ttf" etc. (a device path),
// or the built-in faces for null or "". Empties every cache.
void text_fonts_load(const char* prefix);
constexpr int kTextFontPrefixMax = 399;

// Fill levels of the three caches (for tests and benchmarks).
struct TextCacheStats {
  int glyphs;
  int kerning_pairs;
  int bitmaps;
  size_t bitmap_bytes;
};
TextCacheStats text_cache_stats();
