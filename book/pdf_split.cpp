// The marks come from a device that a recorded page is run through: it
// draws nothing and looks at each operation's kind and bounds.
#include "book/pdf_split.h"

#include <mupdf/fitz.h>

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace {

constexpr float kSplitMargin = 2;           // rows kept clear around what is marked
constexpr float kCachedGlyphMaxSize = 200;  // below MuPDF's largest cached glyph, 256

struct SplitDevice {
  fz_device super;
  unsigned char* blocked;  // one flag a row
  int h;
  uint64_t print;
};

SplitDevice* split(fz_device* dev) { return reinterpret_cast<SplitDevice*>(dev); }

// Folds v into the running fingerprint: xor, multiply by the 64-bit FNV prime with unsigned
// wraparound, then add v's high bits so they also reach the low bits. The order of calls changes
// the result, so the same operations in another order give another print.
void mix(SplitDevice* d, uint64_t v) { d->print = (d->print ^ v) * 0x100000001b3ull + (v >> 29); }
// Copies the float's bit pattern instead of converting its value, so 0.0 and -0.0 differ and NaNs
// keep their payload. The 32 bits land low, leaving room to pack a second value above them.
uint64_t bits(float v) {
  uint32_t u;
  std::memcpy(&u, &v, sizeof u);
  return u;
}
void mix(SplitDevice* d, float v) { mix(d, bits(v)); }
// Going through uint32_t keeps a negative int from sign-extending: -1 mixes as 0xFFFFFFFF, not as
// 64 set bits.
void mix(SplitDevice* d, int v) { mix(d, static_cast<uint64_t>(static_cast<uint32_t>(v))); }
// Packs two floats into each mixed word, so a rect costs two mixes and a matrix three.
void mix(SplitDevice* d, fz_rect r) {
  mix(d, bits(r.x0) << 32 | bits(r.y0));
  mix(d, bits(r.x1) << 32 | bits(r.y1));
}
void mix(SplitDevice* d, fz_matrix m) {
  mix(d, bits(m.a) << 32 | bits(m.b));
  mix(d, bits(m.c) << 32 | bits(m.d));
  mix(d, bits(m.e) << 32 | bits(m.f));
}

// An operation of the list: its kind, transform and bounds.
void mix_op(SplitDevice* d, int kind, fz_matrix ctm, fz_rect bounds) {
  mix(d, kind);
  mix(d, ctm);
  mix(d, bounds);
}

// Adds margin rows above and below r and flags every row they touch, clamped to the page. With h
// 100, y0 10.3, y1 20.6 and margin 2, rows 8 through 23 are flagged. The range checks come before
// the int conversions, so floor and ceil only see values inside 0..h.
void mark_rows(SplitDevice* d, fz_rect r, float margin) {
  if (fz_is_empty_rect(r)) return;
  float h = static_cast<float>(d->h);
  float top = r.y0 - margin, bottom = r.y1 + margin;
  if (std::isnan(top) || std::isnan(bottom)) {  // unknown: all of the page
    top = 0;
    bottom = h;
  }
  if (bottom < 0 || top >= h) return;
  int first = top <= 0 ? 0 : static_cast<int>(std::floor(top));
  int last = bottom >= h - 1 ? d->h - 1 : static_cast<int>(std::ceil(bottom));
  for (int y = first; y <= last; ++y) d->blocked[y] = 1;
}

// Whether every segment of a path is upright under ctm, and how many
// segments it has.
struct UprightWalk {
  fz_matrix ctm;
  fz_point start, at;
  bool upright;
  int segments;
};

// A segment counts as upright when it keeps its x or its y; a zero-length one passes too. For
// example (0,0) to (5,0) is upright, and (5,0) to (6,3) is not.
void upright_to(UprightWalk* u, fz_point p) {
  if (p.x != u->at.x && p.y != u->at.y) u->upright = false;
  u->at = p;
  u->segments++;
}
// A move starts a subpath without counting a segment, and it records where closepath must return
// to.
void walk_moveto(fz_context*, void* arg, float x, float y) {
  UprightWalk* u = static_cast<UprightWalk*>(arg);
  u->at = u->start = fz_transform_point_xy(x, y, u->ctm);
}
void walk_lineto(fz_context*, void* arg, float x, float y) {
  UprightWalk* u = static_cast<UprightWalk*>(arg);
  upright_to(u, fz_transform_point_xy(x, y, u->ctm));
}
// Any curve clears upright, whatever its control points are; only its end point moves the walk on.
void walk_curveto(fz_context*, void* arg, float, float, float, float, float x, float y) {
  UprightWalk* u = static_cast<UprightWalk*>(arg);
  u->upright = false;
  upright_to(u, fz_transform_point_xy(x, y, u->ctm));
}
// Closing adds one more segment back to the subpath's start, so a rectangle of three lines and a
// close counts four segments.
void walk_closepath(fz_context*, void* arg) {
  UprightWalk* u = static_cast<UprightWalk*>(arg);
  upright_to(u, u->start);
}

// The walker leaves quadto, the curveto variants and rectto null, and MuPDF then passes those
// through the curveto, moveto, lineto and closepath callbacks given here. An empty path comes back
// upright with zero segments.
bool path_is_upright(fz_context* ctx, const fz_path* path, fz_matrix ctm, int* segments) {
  static const fz_path_walker walker = {walk_moveto, walk_lineto, walk_curveto, walk_closepath,
                                        nullptr,     nullptr,     nullptr,      nullptr};
  UprightWalk u = {ctm, {0, 0}, {0, 0}, true, 0};
  fz_walk_path(ctx, path, &walker, &u);
  *segments = u.segments;
  return u.upright;
}

// These kinds only feed the fingerprint. The largest is 20, so the multiples of 100 that
// begin_mask and begin_group add for their flags cannot collide with another kind.
enum OpKind : int {
  kFillPath = 1, kStrokePath, kClipPath, kClipStrokePath, kFillText, kStrokeText, kClipText, kClipStrokeText,
  kIgnoreText, kFillShade, kFillImage, kFillImageMask, kClipImageMask, kPopClip, kBeginMask, kEndMask,
  kBeginGroup, kEndGroup, kBeginTile, kEndTile,
};

// The fingerprint is taken before deciding anything, so operations that mark nothing still count
// toward it. Fills and clip paths mark only when some segment is slanted or curved.
void path_op(fz_context* ctx, fz_device* dev, int kind, const fz_path* path, const fz_stroke_state* stroke,
             fz_matrix ctm) {
  SplitDevice* d = split(dev);
  fz_rect bounds = fz_bound_path(ctx, path, stroke, ctm);
  mix_op(d, kind, ctm, bounds);
  int segments = 0;
  bool upright = path_is_upright(ctx, path, ctm, &segments);
  // A stroke may skip marking only as one upright segment with flat ends. A stroked rectangle has
  // four segments, and a round cap bulges past the line, so both mark.
  if (stroke) {
    auto flat = [](fz_linecap cap) { return cap == FZ_LINECAP_BUTT || cap == FZ_LINECAP_SQUARE; };
    // A single upright line with flat ends strokes to an upright box.
    upright = upright && segments == 1 && flat(stroke->start_cap) && flat(stroke->end_cap) && flat(stroke->dash_cap);
  }
  if (!upright) mark_rows(d, bounds, kSplitMargin);
}

void fill_path(fz_context* ctx, fz_device* dev, const fz_path* path, int, fz_matrix ctm, fz_colorspace*,
               const float*, float, fz_color_params) {
  path_op(ctx, dev, kFillPath, path, nullptr, ctm);
}
void clip_path(fz_context* ctx, fz_device* dev, const fz_path* path, int, fz_matrix ctm, fz_rect) {
  path_op(ctx, dev, kClipPath, path, nullptr, ctm);
}
void stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke, fz_matrix ctm,
                 fz_colorspace*, const float*, float, fz_color_params) {
  path_op(ctx, dev, kStrokePath, path, stroke, ctm);
}
void clip_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke,
                      fz_matrix ctm, fz_rect) {
  path_op(ctx, dev, kClipStrokePath, path, stroke, ctm);
}

// Glyphs from the cache are the same in any band; large ones and Type 3
// ones (which may be drawn as shapes) mark their rows, with a margin of
// their own size for bounds that do not hold the whole glyph.
void text_op(fz_context* ctx, fz_device* dev, int kind, const fz_text* text, const fz_stroke_state* stroke,
             fz_matrix ctm) {
  SplitDevice* d = split(dev);
  mix(d, kind);
  mix(d, ctm);
  float largest = 0;
  bool type3 = false;
  for (const fz_text_span* span = text->head; span; span = span->next) {
    mix(d, span->trm);
    mix(d, span->len);
    for (int i = 0; i < span->len; ++i) {
      const fz_text_item& item = span->items[i];
      // The glyph id goes in the high half, cast through uint32_t so a negative id cannot spill
      // into x's bits.
      mix(d, static_cast<uint64_t>(static_cast<uint32_t>(item.gid)) << 32 | bits(item.x));
      mix(d, bits(item.y));
    }
    // Largest scale of the glyph matrix in device space, about the glyph's pixel size. A 12-unit
    // font under a ctm that scales by 2 gives 24.
    float size = fz_matrix_max_expansion(fz_concat(span->trm, ctm));
    if (!(size <= largest)) largest = size;  // NaN counts as large
    if (fz_font_t3_procs(ctx, span->font)) type3 = true;
  }
  // Invisible text still changes the fingerprint but draws nothing, so it marks no rows.
  if (kind == kIgnoreText) return;
  // The margin is the glyph size plus 2. A size of 300 widens the text's bounds by 302 rows each
  // way. An infinite or NaN size uses h, which reaches every row of the page.
  if (stroke || type3 || !(largest <= kCachedGlyphMaxSize))
    mark_rows(d, fz_bound_text(ctx, text, stroke, ctm),
              std::isfinite(largest) ? largest + kSplitMargin : static_cast<float>(d->h));
}

void fill_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace*, const float*,
               float, fz_color_params) {
  text_op(ctx, dev, kFillText, text, nullptr, ctm);
}
void stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke, fz_matrix ctm,
                 fz_colorspace*, const float*, float, fz_color_params) {
  text_op(ctx, dev, kStrokeText, text, stroke, ctm);
}
void clip_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_rect) {
  text_op(ctx, dev, kClipText, text, nullptr, ctm);
}
void clip_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke,
                      fz_matrix ctm, fz_rect) {
  text_op(ctx, dev, kClipStrokeText, text, stroke, ctm);
}
void ignore_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm) {
  text_op(ctx, dev, kIgnoreText, text, nullptr, ctm);
}

// Shades, images and tiles are always clipped to the band, so their bounds are always marked.
void marking_op(SplitDevice* d, int kind, fz_matrix ctm, fz_rect bounds) {
  mix_op(d, kind, ctm, bounds);
  mark_rows(d, bounds, kSplitMargin);
}
void fill_shade(fz_context* ctx, fz_device* dev, fz_shade* shade, fz_matrix ctm, float, fz_color_params) {
  marking_op(split(dev), kFillShade, ctm, fz_bound_shade(ctx, shade, ctm));
}
// The image's unit square mapped by ctm gives where it lands. Its pixel size is mixed as well, so
// a different picture in the same place changes the print.
void image_op(fz_device* dev, int kind, fz_image* image, fz_matrix ctm) {
  mix(split(dev), image->w);
  mix(split(dev), image->h);
  marking_op(split(dev), kind, ctm, fz_transform_rect(fz_unit_rect, ctm));
}
void fill_image(fz_context*, fz_device* dev, fz_image* image, fz_matrix ctm, float, fz_color_params) {
  image_op(dev, kFillImage, image, ctm);
}
void fill_image_mask(fz_context*, fz_device* dev, fz_image* image, fz_matrix ctm, fz_colorspace*, const float*,
                     float, fz_color_params) {
  image_op(dev, kFillImageMask, image, ctm);
}
void clip_image_mask(fz_context*, fz_device* dev, fz_image* image, fz_matrix ctm, fz_rect) {
  image_op(dev, kClipImageMask, image, ctm);
}
int begin_tile(fz_context*, fz_device* dev, fz_rect area, fz_rect view, float, float, fz_matrix ctm, int) {
  mix(split(dev), view);
  marking_op(split(dev), kBeginTile, ctm, area);
  return 0;  // the tile's contents are run through the device once
}

// Groups and masks are composed pixel by pixel: only their place counts.
void begin_mask(fz_context*, fz_device* dev, fz_rect area, int luminosity, fz_colorspace*, const float*,
                fz_color_params) {
  // No ctm comes with a mask, so identity fills that slot and each operation keeps the same kind,
  // matrix and bounds layout. The luminosity flag is moved up by 100.
  mix_op(split(dev), kBeginMask + 100 * luminosity, fz_identity, area);
}
void begin_group(fz_context*, fz_device* dev, fz_rect area, fz_colorspace*, int isolated, int knockout,
                 int blendmode, float alpha) {
  // The flags share the kind's word: isolated 1, knockout 0 and blend mode 3 give 17 + 100 * 13 =
  // 1317.
  mix_op(split(dev), kBeginGroup + 100 * (isolated + 2 * knockout + 4 * blendmode), fz_identity, area);
  mix(split(dev), alpha);
}
// Ends mix only their kind, which still records where each clip, mask, group and tile closes.
void pop_clip(fz_context*, fz_device* dev) { mix(split(dev), static_cast<int>(kPopClip)); }
void end_mask(fz_context*, fz_device* dev) { mix(split(dev), static_cast<int>(kEndMask)); }
void end_group(fz_context*, fz_device* dev) { mix(split(dev), static_cast<int>(kEndGroup)); }
void end_tile(fz_context*, fz_device* dev) { mix(split(dev), static_cast<int>(kEndTile)); }

}  // namespace

bool pdf_split_marks(fz_context* ctx, fz_display_list* list, int h, unsigned char* blocked, uint64_t* print) {
  // Both are volatile because fz_try is built on setjmp: a value changed inside the try would not
  // be reliably read after a throw without it.
  fz_device* volatile dev = nullptr;
  volatile bool ok = false;
  fz_try(ctx) {
    SplitDevice* d = fz_new_derived_device(ctx, SplitDevice);
    dev = &d->super;
    d->blocked = blocked;
    d->h = h;
    d->print = 1469598103934665603ull;
    dev->fill_path = fill_path;
    dev->stroke_path = stroke_path;
    dev->clip_path = clip_path;
    dev->clip_stroke_path = clip_stroke_path;
    dev->fill_text = fill_text;
    dev->stroke_text = stroke_text;
    dev->clip_text = clip_text;
    dev->clip_stroke_text = clip_stroke_text;
    dev->ignore_text = ignore_text;
    dev->fill_shade = fill_shade;
    dev->fill_image = fill_image;
    dev->fill_image_mask = fill_image_mask;
    dev->clip_image_mask = clip_image_mask;
    dev->pop_clip = pop_clip;
    dev->begin_mask = begin_mask;
    dev->end_mask = end_mask;
    dev->begin_group = begin_group;
    dev->end_group = end_group;
    dev->begin_tile = begin_tile;
    dev->end_tile = end_tile;
    // The list already holds final coordinates, so identity is used. The infinite scissor keeps
    // MuPDF from skipping any operation, so every one is fingerprinted and marked.
    fz_run_display_list(ctx, list, dev, fz_identity, fz_infinite_rect, nullptr);
    // print is written only after the list ran and the device closed; a throw leaves it untouched
    // and ok false.
    fz_close_device(ctx, dev);
    *print = d->print;
    ok = true;
  }
  fz_always(ctx) { fz_drop_device(ctx, dev); }
  fz_catch(ctx) { ok = false; }
  return ok;
}

// Each cut is searched outward from its even share of h, trying place minus d before place plus d,
// out to half a band's height. A cut needs at least 16 rows after the previous cut and before the
// end, and both it and the row above it must be unmarked. A share with no such row is dropped,
// giving fewer bands. A page under 32 rows, or bands of 1 or less, stays whole. With h 1000 and
// bands 4 the shares are 250, 500 and 750, searched 125 rows each way.
int pdf_split_bands(const unsigned char* blocked, int h, int bands, int* edges) {
  constexpr int kBandMin = 16;  // rows
  if (bands > kPdfBandsMax) bands = kPdfBandsMax;
  int n = 0;
  edges[0] = 0;
  for (int i = 1; i < bands && h >= 2 * kBandMin; ++i) {
    // The 64-bit product keeps h times i from overflowing on very tall pages.
    int place = static_cast<int>(static_cast<int64_t>(h) * i / bands);
    for (int d = 0; d <= h / bands / 2; ++d) {
      int cut = -1;
      for (int y : {place - d, place + d})
        if (y >= edges[n] + kBandMin && y <= h - kBandMin && !blocked[y] && !blocked[y - 1]) {
          cut = y;
          break;
        }
      if (cut > 0) {
        edges[++n] = cut;
        break;
      }
    }
  }
  // Ends with the closing edge h. n counts bands, so edges needs room for bands + 1 values.
  edges[++n] = h;
  return n;
}
