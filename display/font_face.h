// One parsed font face, and the direct tables text measuring keeps per face
// slot for the characters text is mostly made of: U+0000..U+01FF and the
// punctuation block U+2000..U+20FF (quotes, dashes) for glyph look-ups, and
// ASCII pairs for kerning. A hit is one load instead of a hash probe. A slot
// holding a built-in face starts from the tables made for it at build time
// (display/font_builtin_tables.h); any other face fills them on first use.
#pragma once
#include <stb_truetype.h>

#include <cstddef>
#include <cstdint>

#include "display/kerning.h"

struct FontFace {
  stbtt_fontinfo info;
  KerningTable kerning;
  bool has_kerning;
  int height_units;  // ascender - descender of the horizontal header
  int units_per_em;
};

// Parse font `index` of data (a collection holds several; kept by the caller
// for the face's life).
bool font_face_parse(FontFace* face, const uint8_t* data, size_t length, int index = 0);

constexpr int kFastGlyphCount = 768;
constexpr int kFastKernChars = 128;
constexpr int16_t kFastKernUnknown = INT16_MIN;

struct FastGlyph {
  int32_t glyph;  // -1: not looked up yet
  int32_t advance;
};

struct FontFastTables {
  FastGlyph glyphs[kFastGlyphCount];
  int16_t kern[kFastKernChars][kFastKernChars];  // font units; kFastKernUnknown: not looked up yet
};

// The entry of code point cp in FontFastTables::glyphs, or -1.
inline int font_fast_index(uint32_t cp) {
  if (cp < 512) return static_cast<int>(cp);
  if (cp - 0x2000u < 256u) return static_cast<int>(cp - 0x2000u + 512);
  return -1;
}

// The code point of entry i of FontFastTables::glyphs.
inline uint32_t font_fast_codepoint(int i) {
  return i < 512 ? static_cast<uint32_t>(i) : static_cast<uint32_t>(i - 512 + 0x2000);
}

// What the direct tables hold for a face: every glyph entry and every ASCII
// pair looked up, as the lazy path would find them (a pair whose kerning does
// not fit stays unknown and is read from the face each time).
void font_fast_tables_fill(const FontFace& face, FontFastTables* out);
