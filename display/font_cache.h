// The five face slots and the three caches over them: glyph lookups (4096
// slots, emptied at 3072 entries), kerning pairs (16384 slots, emptied at
// 12288) and rendered glyph bitmaps (4096 slots, emptied past 3071 entries or
// 12 MiB of bitmaps). Every cache is open addressing with linear probing and
// is emptied whole, never entry by entry. Application thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "display/font_face.h"
#include "display/text.h"

struct GlyphBitmap {
  int width;
  int height;
  int x_offset;  // from the pen position to the bitmap's left column
  int y_offset;  // from the baseline to the bitmap's top row
  const uint8_t* coverage;  // width x height, null when the glyph is blank
};

// Faces borrowed from the system for letters the five lack (display/font_fallback)
// take the slots after the five, so the caches serve them as they serve the others.
constexpr int kFontFallbackMax = 12;
constexpr int kFontAllSlots = kFontSlotCount + kFontFallbackMax;

constexpr int kGlyphCacheSlots = 4096;
constexpr int kGlyphCacheLimit = 3072;
constexpr int kKernCacheSlots = 16384;
constexpr int kKernCacheLimit = 12288;
constexpr int kBitmapCacheSlots = 4096;
constexpr int kBitmapCacheLimit = 3071;
constexpr size_t kBitmapCacheMaxBytes = 12582912;

// The direct tables of slot (0..4).
FontFastTables* font_fast_tables(int slot);

// Parse the five embedded faces into the slots; false when one fails.
bool font_faces_init();
const FontFace& font_face(int slot);
// Any slot below kFontAllSlots.
void font_face_set(int slot, const FontFace& face);
void font_face_use_builtin(int slot);

// The bitmap of (slot, glyph, scale), rendered on first use; null when it
// cannot be allocated (the cache slot then stays free).
const GlyphBitmap* font_glyph_bitmap(int slot, int glyph, float scale);
// Empty all three caches, freeing the bitmaps.
void font_caches_clear();
