// Faces and caches. The built-in faces are parsed once over the embedded font
// bytes; the slots hold copies of parsed faces, so switching a slot between a
// built-in and a user face is a struct copy. The caches key on the slot, which
// is why every slot change empties them.
#include "display/font_cache.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "display/font_builtin_tables.h"
#include "resources/embedded.h"

namespace {

// Glyph bitmaps larger than this are not rendered (drawn as blank): only a
// runaway size asks for one, and it would flush the whole cache at once.
constexpr int kBitmapMaxSide = 2048;

// Embedded resource names of the built-in faces, indexed by slot; font_faces_init looks each one
// up and parses it into the matching builtin and slots entries.
const char* const kBuiltinFaceNames[kFontSlotCount] = {
    "fonts/SourceSerif4_400Regular.ttf", "fonts/SourceSerif4_400Regular_Italic.ttf",
    "fonts/SourceSerif4_700Bold.ttf",    "fonts/HankenGrotesk_400Regular.ttf",
    "fonts/HankenGrotesk_600SemiBold.ttf",
};

// One entry of an open-addressed glyph table: used 0 marks an empty entry, which is why a memset
// clears the table and why every probe stops at the first entry with used 0.
struct GlyphEntry {
  uint8_t used;
  uint8_t slot;
  uint32_t codepoint;
  int32_t glyph;
  int32_t advance;
};

struct KernEntry {
  uint8_t used;
  uint8_t slot;
  int32_t g1;
  int32_t g2;
  int32_t kerning;
};

struct BitmapEntry {
  uint8_t used;
  uint8_t slot;
  int32_t glyph;
  float scale;
  GlyphBitmap bitmap;
};

// The process-wide font state: builtin keeps the parsed faces for restoring a slot, slots holds
// what each slot draws with (slots from kFontSlotCount up to kFontAllSlots have no direct tables),
// and the three caches are linear-probing tables with live-entry counts.
struct FontState {
  FontFace builtin[kFontSlotCount];
  FontFace slots[kFontAllSlots];
  bool builtin_ready;

  GlyphEntry glyphs[kGlyphCacheSlots];
  int glyph_count;
  KernEntry kerns[kKernCacheSlots];
  int kern_count;
  BitmapEntry bitmaps[kBitmapCacheSlots];
  int bitmap_count;
  size_t bitmap_bytes;

  FontFastTables fast[kFontSlotCount];
  bool fast_builtin[kFontSlotCount];  // the slot holds its built-in face
};

// A slot's direct tables back to what its face starts from: the built-in
// faces' tables made at build time, nothing known for any other face.
void fast_table_reset(FontState& s, int slot) {
  FontFastTables& t = s.fast[slot];
  // A slot holding its built-in face starts from the build-time tables; any other face starts with
  // every glyph unknown (-1) and every kern pair kFastKernUnknown.
  if (s.fast_builtin[slot]) {
    t = kFontBuiltinTables[slot];
    return;
  }
  for (FastGlyph& g : t.glyphs) g = {-1, 0};
  std::fill(&t.kern[0][0], &t.kern[0][0] + kFastKernChars * kFastKernChars, kFastKernUnknown);
}

void fast_tables_clear(FontState& s) {
  for (int slot = 0; slot < kFontSlotCount; slot++) fast_table_reset(s, slot);
}

FontState& state() {
  // Large: kept off static init order and the stack.
  static FontState* s = [] {
    // Allocated once and never freed; fast_builtin is still all false here, so every slot starts
    // with unknown tables until font_faces_init marks the built-in ones.
    FontState* made = new FontState();
    fast_tables_clear(*made);
    return made;
  }();
  return *s;
}

uint32_t float_bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

void glyph_cache_clear(FontState& s) {
  std::memset(s.glyphs, 0, sizeof s.glyphs);
  s.glyph_count = 0;
}

void kern_cache_clear(FontState& s) {
  std::memset(s.kerns, 0, sizeof s.kerns);
  s.kern_count = 0;
}

void bitmap_cache_clear(FontState& s) {
  for (BitmapEntry& e : s.bitmaps) {
    if (e.used) std::free(const_cast<uint8_t*>(e.bitmap.coverage));
  }
  std::memset(s.bitmaps, 0, sizeof s.bitmaps);
  s.bitmap_count = 0;
  s.bitmap_bytes = 0;
}

bool valid_slot(int slot) { return slot >= 0 && slot < kFontAllSlots; }

}  // namespace

bool font_faces_init() {
  FontState& s = state();
  // A second call is a no-op; a parse failure returns false with builtin_ready still false, so the
  // lookups below keep returning empty results.
  if (s.builtin_ready) return true;
  for (int slot = 0; slot < kFontSlotCount; slot++) {
    size_t length = 0;
    const unsigned char* data = embedded_find(kBuiltinFaceNames[slot], &length);
    if (!font_face_parse(&s.builtin[slot], data, length)) return false;
    s.slots[slot] = s.builtin[slot];
    s.fast_builtin[slot] = true;
    fast_table_reset(s, slot);
  }
  s.builtin_ready = true;
  return true;
}

const FontFace& font_face(int slot) { return state().slots[valid_slot(slot) ? slot : 0]; }

void font_face_set(int slot, const FontFace& face) {
  FontState& s = state();
  if (!valid_slot(slot)) return;
  // The caches are not emptied here; the caller has to call font_caches_clear after a change, or
  // cached glyphs of the old face would be served for this slot.
  s.slots[slot] = face;
  if (slot < kFontSlotCount) {
    s.fast_builtin[slot] = false;
    fast_table_reset(s, slot);
  }
}

void font_face_use_builtin(int slot) {
  FontState& s = state();
  if (slot < 0 || slot >= kFontSlotCount) return;
  s.slots[slot] = s.builtin[slot];
  // Before font_faces_init the builtin entries are not parsed yet, so the slot gets unknown tables
  // rather than the build-time ones.
  s.fast_builtin[slot] = s.builtin_ready;
  fast_table_reset(s, slot);
}

void font_caches_clear() {
  FontState& s = state();
  glyph_cache_clear(s);
  kern_cache_clear(s);
  bitmap_cache_clear(s);
  fast_tables_clear(s);
}

FontFastTables* font_fast_tables(int slot) { return &state().fast[slot >= 0 && slot < kFontSlotCount ? slot : 0]; }

GlyphInfo text_glyph_lookup(int slot, uint32_t codepoint) {
  FontState& s = state();
  if (!valid_slot(slot) || !s.builtin_ready) return {0, 0};
  // Clearing before the probe, once the limit is reached, keeps empty entries in the table so the
  // probe loop below ends.
  if (s.glyph_count >= kGlyphCacheLimit) glyph_cache_clear(s);
  // The top 12 bits of the product pick the home entry; the probe then wraps with the mask, so the
  // table size must be a power of two no smaller than 4096.
  uint32_t h = (((uint32_t)slot << 24) ^ codepoint) * 0x9E3779B1u >> 20;
  for (;;) {
    GlyphEntry& e = s.glyphs[h];
    if (!e.used) break;
    if (e.slot == slot && e.codepoint == codepoint) return {e.glyph, e.advance};
    h = (h + 1) & (kGlyphCacheSlots - 1);
  }
  const stbtt_fontinfo* info = &s.slots[slot].info;
  // Values past the Unicode range get glyph 0 without asking the font, and the miss is still
  // cached like any other.
  int glyph = codepoint > 0x10FFFF ? 0 : stbtt_FindGlyphIndex(info, (int)codepoint);
  int advance = 0, bearing = 0;
  stbtt_GetGlyphHMetrics(info, glyph, &advance, &bearing);
  GlyphEntry& e = s.glyphs[h];
  e = {1, (uint8_t)slot, codepoint, glyph, advance};
  s.glyph_count++;
  return {glyph, advance};
}

int text_kern_lookup(int slot, int g1, int g2) {
  FontState& s = state();
  if (!valid_slot(slot) || !s.slots[slot].has_kerning) return 0;
  const uint32_t home = ((uint32_t)slot * 0xC2B2AE3Du ^ (uint32_t)g1 * 0x9E3779B1u ^ (uint32_t)g2 * 0x85EBCA77u) >> 18;
  uint32_t h = home;
  for (;;) {
    KernEntry& e = s.kerns[h];
    if (!e.used) break;
    if (e.slot == slot && e.g1 == g1 && e.g2 == g2) return e.kerning;
    h = (h + 1) & (kKernCacheSlots - 1);
  }
  int kerning = kerning_pair(s.slots[slot].kerning, g1, g2);
  // The clear happens after the probe, so h is moved back to the home entry, which is empty in the
  // cleared table.
  if (s.kern_count >= kKernCacheLimit) {
    kern_cache_clear(s);
    h = home;
  }
  s.kerns[h] = {1, (uint8_t)slot, g1, g2, kerning};
  s.kern_count++;
  return kerning;
}

const GlyphBitmap* font_glyph_bitmap(int slot, int glyph, float scale) {
  FontState& s = state();
  if (!valid_slot(slot) || !s.builtin_ready) return nullptr;
  // Uses a strict greater-than, so the table may hold one entry past the limit before it is
  // emptied; clearing frees every coverage buffer, so a pointer returned earlier is invalid after
  // any call that clears.
  if (s.bitmap_count > kBitmapCacheLimit || s.bitmap_bytes > kBitmapCacheMaxBytes) bitmap_cache_clear(s);
  uint32_t h = ((uint32_t)slot * 0xC2B2AE3Du ^ (uint32_t)glyph * 0x9E3779B1u ^ float_bits(scale) * 0x85EBCA77u) >> 20;
  for (;;) {
    BitmapEntry& e = s.bitmaps[h];
    if (!e.used) break;
    // Scale is matched exactly, so a size differing only in its last bits renders and caches a
    // separate bitmap.
    if (e.slot == slot && e.glyph == glyph && e.scale == scale) return &e.bitmap;
    h = (h + 1) & (kBitmapCacheSlots - 1);
  }
  const stbtt_fontinfo* info = &s.slots[slot].info;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  stbtt_GetGlyphBitmapBox(info, glyph, scale, scale, &x0, &y0, &x1, &y1);
  int w = x1 - x0, h_px = y1 - y0;
  uint8_t* coverage = nullptr;
  if (w > 0 && h_px > 0 && w <= kBitmapMaxSide && h_px <= kBitmapMaxSide) {
    coverage = static_cast<uint8_t*>(std::malloc((size_t)w * h_px));
    // An allocation failure returns nullptr without caching, so the next call tries again.
    if (!coverage) return nullptr;
    stbtt_MakeGlyphBitmap(info, coverage, w, h_px, w, scale, scale, glyph);
  } else {
    // Empty or oversized glyphs are cached as a 0 by 0 bitmap with null coverage, so they are
    // neither measured again nor counted in bitmap_bytes.
    w = h_px = 0;
  }
  BitmapEntry& e = s.bitmaps[h];
  e.used = 1;
  e.slot = (uint8_t)slot;
  e.glyph = glyph;
  e.scale = scale;
  e.bitmap = {w, h_px, x0, y0, coverage};
  s.bitmap_count++;
  s.bitmap_bytes += (size_t)w * h_px;
  return &e.bitmap;
}

TextCacheStats text_cache_stats() {
  FontState& s = state();
  return {s.glyph_count, s.kern_count, s.bitmap_count, s.bitmap_bytes};
}
