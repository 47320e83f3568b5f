// Measuring and drawing share one walk over the string (text_run), so a
// measured string is always drawn to exactly the measured advance: the pen
// offset is summed from 0 in the same order in both, and the draw adds the
// start x only when placing a glyph.
#include "display/text.h"

#include <algorithm>
#include <cmath>

#include "display/font_cache.h"
#include "display/font_fallback.h"
#include "display/framebuffer.h"
#include "platform/text.h"

namespace {

constexpr float kHeadingScale = 1.35f;
constexpr uint32_t kReplacement = 0xFFFD;
constexpr uint32_t kFirstSpecialSpace = 0x2000;
constexpr uint32_t kLastSpecialSpace = 0x200A;

// One code point; advances *p past the bytes it used. Lead bytes C2..F4 start
// 2-, 3- or 4-byte sequences; a sequence cut short after one or more
// continuation bytes gives U+FFFD and the next call starts at the offending
// byte. Every other byte, and a lead byte with no continuation at all, stands
// for itself, so Latin-1 text ("caf\xE9") still shows its letters.
uint32_t decode_utf8(const unsigned char** p) {
  const unsigned char* s = *p;
  uint32_t c = s[0];
  int extra = text_utf8_sequence_len(s[0]) - 1;
  if (extra == 0) {
    *p = s + 1;
    return c;
  }
  c &= 0x3F >> extra;
  for (int i = 1; i <= extra; i++) {
    if ((s[i] & 0xC0) != 0x80) {  // also stops at the terminating NUL
      *p = s + i;
      return i == 1 ? s[0] : kReplacement;
    }
    c = c << 6 | (s[i] & 0x3F);
  }
  *p = s + extra + 1;
  return c;
}

void style_face(int style, int size, int* slot, float* pixels) {
  *pixels = (float)size;
  switch (style) {
    case kStyleItalic: *slot = kFontSerifItalic; break;
    case kStyleBold: *slot = kFontSerifBold; break;
    case kStyleHeading:
      *slot = kFontSerifBold;
      *pixels = (float)size * kHeadingScale;
      break;
    case kStyleUi: *slot = kFontUiRegular; break;
    case kStyleUiSemibold: *slot = kFontUiSemibold; break;
    default: *slot = kFontSerifRegular; break;
  }
}

// Characters that take no room when the face lacks them: the special spaces
// U+2000..U+200A (the face's own space stands in at word gaps) and the
// characters that are never drawn. Everything else shows as a glyph or a box.
bool no_room_when_missing(uint32_t cp) {
  return (cp >= kFirstSpecialSpace && cp <= kLastSpecialSpace) || font_fallback_invisible(cp);
}

// Combining marks (Mn, Me): runs from the Unicode data, and the marks of
// the Basic Multilingual Plane as a bitmap (8 KiB), so the quotes and dashes
// of ordinary text cost one load each.
struct MarkRun {
  uint32_t first, last;
};
constexpr MarkRun kMarkRuns[] = {
#include "display/combining_marks.inc"
};
constexpr uint32_t kFirstMark = 0x300;
struct MarkBits {
  uint64_t word[0x10000 / 64];
};
constexpr MarkBits kMarkBits = [] {
  MarkBits bits{};
  for (const MarkRun& run : kMarkRuns) {
    for (uint32_t c = run.first; c <= run.last && c <= 0xFFFF; c++) bits.word[c >> 6] |= uint64_t{1} << (c & 63);
  }
  return bits;
}();

}  // namespace

bool text_is_combining_mark(uint32_t cp) {
  if (cp < kFirstMark) return false;
  if (cp <= 0xFFFF) return (kMarkBits.word[cp >> 6] >> (cp & 63)) & 1;
  const MarkRun* run = std::upper_bound(std::begin(kMarkRuns), std::end(kMarkRuns), cp,
                                        [](uint32_t c, const MarkRun& r) { return c < r.first; });
  return run != std::begin(kMarkRuns) && cp <= run[-1].last;
}

namespace {

int fallback_slot(int slot) {
  if (slot == kFontUiRegular) return kFontSerifRegular;
  if (slot == kFontUiSemibold) return kFontSerifBold;
  return -1;
}

// Darken the framebuffer by the glyph's coverage: new = old x (255 - c) / 255.
void draw_glyph(int slot, int glyph, float scale, float pen_x, float baseline) {
  const GlyphBitmap* bm = font_glyph_bitmap(slot, glyph, scale);
  if (!bm || !bm->coverage) return;
  Framebuffer& fb = fb_state();
  // Far outside any screen (or not a number): nothing to draw, and the
  // integer conversion below stays defined.
  if (!fb.pixels || !(pen_x > -1e6f && pen_x < 1e6f && baseline > -1e6f && baseline < 1e6f)) return;
  int left = (int)pen_x + bm->x_offset;
  int top = (int)baseline + bm->y_offset;
  int x0 = left < 0 ? -left : 0;
  int y0 = top < 0 ? -top : 0;
  int x1 = bm->width, y1 = bm->height;
  if (left + x1 > fb.width) x1 = fb.width - left;
  if (top + y1 > fb.height) y1 = fb.height - top;
  for (int y = y0; y < y1; y++) {
    const uint8_t* src = bm->coverage + (size_t)y * bm->width;
    uint8_t* row = fb.pixels + (size_t)(top + y) * fb.width;
    for (int x = x0; x < x1; x++) {
      uint32_t c = src[x];
      if (c) row[left + x] = (uint8_t)(((uint32_t)row[left + x] * (255 - c) * 32897u) >> 23);
    }
  }
}

// A combining mark takes no room of its own: without shaping, a face's own
// placement of a mark (after the pen, or with a width of its own) puts it
// beside its letter and, at a line's end, past the margin. It is drawn
// centred over the glyph before it (base_left to base_right, pen offsets
// from x), and never past that glyph's right edge, so it stays inside the
// width measured for its word; with no glyph before it, it ends at the pen.
// A mark no face has is left out.
void draw_mark(int slot, int fallback, uint32_t cp, float scale, float x, bool has_base, float base_left,
               float base_right, float baseline) {
  int from = slot;
  GlyphInfo g = text_glyph_lookup(slot, cp);
  if (g.glyph == 0) {
    from = fallback >= 0 ? fallback : -1;
    if (from >= 0) g = text_glyph_lookup(from, cp);
    if (g.glyph == 0) {
      from = font_fallback_slot(cp);
      if (from < 0) return;
      g = text_glyph_lookup(from, cp);
      if (g.glyph == 0) return;
    }
    scale *= (float)font_face(slot).units_per_em / (float)font_face(from).units_per_em;
  }
  const GlyphBitmap* bm = font_glyph_bitmap(from, g.glyph, scale);
  if (!bm || !bm->coverage) return;
  float width = (float)bm->width;
  float left = has_base ? (base_left + base_right - width) * 0.5f : base_right - width;
  if (left + width > base_right) left = base_right - width;
  // Whole pixels: the bitmap's left column lands at or left of `left`.
  draw_glyph(from, g.glyph, scale, std::floor(x + left) - (float)bm->x_offset, baseline);
}

// Kerning of glyph g1 (code point c1) before g2 (c2): ASCII pairs from the
// slot's direct table, the rest from the pair cache. An ASCII pair not yet
// in the table is read from the face directly: an entry in the pair cache
// would never be asked for again, and placing it costs a book's first
// measuring a miss per pair in a table of 16,384 slots.
inline int kern_units(int slot, FontFastTables* fast, int g1, uint32_t c1, int g2, uint32_t c2) {
  if ((c1 | c2) >= static_cast<uint32_t>(kFastKernChars)) return text_kern_lookup(slot, g1, g2);
  int16_t& known = fast->kern[c1][c2];
  if (known != kFastKernUnknown) return known;
  const FontFace& face = font_face(slot);
  int k = face.has_kerning ? kerning_pair(face.kerning, g1, g2) : 0;
  if (k > kFastKernUnknown && k <= INT16_MAX) known = static_cast<int16_t>(k);
  return k;
}

// Walk the string: returns the advance; draws when kDraw.
template <bool kDraw>
float text_run(const char* text, int style, int size, float x, float baseline) {
  // Faces are parsed on first use too, so tools and tests that never start
  // the display still measure correctly.
  if (!text || !*text || size <= 0 || !font_faces_init()) return 0;
  int slot;
  float pixels;
  style_face(style, size, &slot, &pixels);
  const FontFace& face = font_face(slot);
  float scale = pixels / (float)face.height_units;
  int fallback = fallback_slot(slot);
  FontFastTables* fast = font_fast_tables(slot);
  float pen = 0;
  int prev = -1;          // previous glyph for kerning, -1 after a break in the chain
  uint32_t prev_cp = 0;   // its code point
  bool has_base = false;  // a glyph stands before the pen, from base_left to the pen
  float base_left = 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p) {
    uint32_t cp = *p < 0x80 ? *p++ : decode_utf8(&p);
    if (cp >= kFirstMark && text_is_combining_mark(cp) && !font_fallback_invisible(cp)) {
      if (kDraw) draw_mark(slot, fallback, cp, scale, x, has_base, base_left, pen, baseline);
      continue;
    }
    GlyphInfo g;
    int fi = font_fast_index(cp);
    if (fi >= 0 && fast->glyphs[fi].glyph >= 0) {
      g = {fast->glyphs[fi].glyph, fast->glyphs[fi].advance};
    } else {
      g = text_glyph_lookup(slot, cp);
      if (fi >= 0) fast->glyphs[fi] = {g.glyph, g.advance};
    }
    bool shown = g.glyph != 0;
    if (!shown) {
      // A letter this face lacks: the UI faces borrow from the serif ones,
      // then any face of the system that has it. Converted to this face's em
      // so the borrowed glyph matches in size.
      int from = -1;
      GlyphInfo f = {0, 0};
      if (fallback >= 0 && cp > 0x7F && (f = text_glyph_lookup(fallback, cp)).glyph != 0) {
        from = fallback;
      } else if (!no_room_when_missing(cp) && cp >= 0x20 && !(cp >= 0x7F && cp <= 0x9F)) {
        // (Control characters have no glyph anywhere: straight to the box.)
        int fs = font_fallback_slot(cp);
        if (fs >= 0) {
          from = fs;
          f = text_glyph_lookup(fs, cp);
        }
      }
      if (from >= 0) {
        const FontFace& ff = font_face(from);
        float fscale = scale * (float)face.units_per_em / (float)ff.units_per_em;
        if (kDraw) draw_glyph(from, f.glyph, fscale, x + pen, baseline);
        has_base = true;
        base_left = pen;
        pen += (float)f.advance * fscale;
        prev = -1;
        continue;
      }
      // No face has it: the face's missing-glyph box, never nothing.
      shown = !no_room_when_missing(cp);
    }
    if (shown) {
      if (prev >= 0) pen += (float)kern_units(slot, fast, prev, prev_cp, g.glyph, cp) * scale;
      if (kDraw) draw_glyph(slot, g.glyph, scale, x + pen, baseline);
      has_base = true;
      base_left = pen;
      pen += (float)g.advance * scale;
      prev = g.glyph;
      prev_cp = cp;
    } else {
      // Zero-width characters and special spaces the face lacks take no room.
      if (prev >= 0) pen += (float)text_kern_lookup(slot, prev, 0) * scale;
      prev = -1;
    }
  }
  return pen;
}

}  // namespace

bool text_init() { return font_faces_init(); }

float text_width(const char* text, int style, int size) { return text_run<false>(text, style, size, 0, 0); }

void text_draw(const char* text, int style, int size, float x, float baseline) {
  text_run<true>(text, style, size, x, baseline);
}
