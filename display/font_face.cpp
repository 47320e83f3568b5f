// Parsing a face, and what its direct tables hold. Kept apart from the caches
// so the build's table generator reads the carried faces with this same code.
#define STB_TRUETYPE_IMPLEMENTATION
#include "display/font_face.h"

#include <cstring>

bool font_face_parse(FontFace* face, const uint8_t* data, size_t length, int index) {
  std::memset(face, 0, sizeof *face);
  if (!data || length < 12 || length > 0x7fffffff || index < 0) return false;
  int offset = stbtt_GetFontOffsetForIndex(data, index);
  if (offset < 0 || (size_t)offset >= length) return false;
  if (!stbtt_InitFont(&face->info, data, offset)) return false;
  int ascent = 0, descent = 0, gap = 0;
  stbtt_GetFontVMetrics(&face->info, &ascent, &descent, &gap);
  face->height_units = ascent - descent;
  const uint8_t* head = data + face->info.head;
  face->units_per_em = head[18] << 8 | head[19];
  // A face without a usable height or em would scale every size to nothing
  // or infinity: refuse it like an unparsable file.
  if (face->height_units <= 0 || face->units_per_em <= 0) return false;
  face->has_kerning = kerning_open(&face->kerning, data, length, (size_t)offset);
  return true;
}

void font_fast_tables_fill(const FontFace& face, FontFastTables* out) {
  for (int i = 0; i < kFastGlyphCount; i++) {
    int glyph = stbtt_FindGlyphIndex(&face.info, static_cast<int>(font_fast_codepoint(i)));
    int advance = 0, bearing = 0;
    stbtt_GetGlyphHMetrics(&face.info, glyph, &advance, &bearing);
    out->glyphs[i] = {glyph, advance};
  }
  for (int c1 = 0; c1 < kFastKernChars; c1++) {
    for (int c2 = 0; c2 < kFastKernChars; c2++) {
      int k = face.has_kerning ? kerning_pair(face.kerning, out->glyphs[c1].glyph, out->glyphs[c2].glyph) : 0;
      out->kern[c1][c2] = k > kFastKernUnknown && k <= INT16_MAX ? static_cast<int16_t>(k) : kFastKernUnknown;
    }
  }
}
