// Grey + pixel class -> 32-bit colour. Three 256-entry palettes are built per
// frame (they depend only on the dark flag) and each pixel is then one table
// lookup; the colours are written as little-endian 0xAARRGGBB words, which is
// blue, green, red, alpha in memory.
#include <cstdint>
#include <cstring>

#include "platform/platform.h"

namespace {

struct Rgb {
  int r, g, b;
};

// Palette numbers are the pixel classes of the framebuffer.
constexpr int kPaletteText = 0;
constexpr int kPalettePicture = 1;
constexpr int kPaletteAccent = 2;

constexpr Rgb kInk = {29, 41, 37};
constexpr Rgb kPaper = {236, 238, 238};
constexpr Rgb kAccent = {169, 98, 66};

uint32_t pack(int r, int g, int b) {
  return 0xFF000000u | ((uint32_t)r << 16) | ((uint32_t)g << 8) | (uint32_t)b;
}

// from + (to - from) x t / 255, truncating toward zero like the C operators.
int mix(int from, int to, int t) { return from + (to - from) * t / 255; }

void build_palettes(bool dark, uint32_t table[3][256]) {
  Rgb accent_paper = dark ? kInk : kPaper;
  for (int g = 0; g < 256; g++) {
    int t = dark ? 255 - g : g;
    table[kPaletteText][g] = pack(mix(kInk.r, kPaper.r, t), mix(kInk.g, kPaper.g, t), mix(kInk.b, kPaper.b, t));
    table[kPalettePicture][g] = pack(g, g, g);
    int a = 255 - g;
    table[kPaletteAccent][g] =
        pack(mix(accent_paper.r, kAccent.r, a), mix(accent_paper.g, kAccent.g, a), mix(accent_paper.b, kAccent.b, a));
  }
}

uint32_t convert_pixel(const uint32_t table[3][256], uint8_t grey, uint8_t cls) {
  return table[cls <= 2 ? cls : kPaletteText][grey];  // an unknown class shows as text
}

}  // namespace

void platform_convert_frame(const uint8_t* pixels, const uint8_t* class_map, int width, int height, bool dark,
                            uint8_t* bgra_out) {
  if (!pixels || !bgra_out || width <= 0 || height <= 0) return;
  uint32_t table[3][256];
  build_palettes(dark, table);
  size_t count = (size_t)width * (size_t)height;
  uint32_t* out = reinterpret_cast<uint32_t*>(bgra_out);
  if (!class_map) {
    for (size_t i = 0; i < count; i++) out[i] = table[kPaletteText][pixels[i]];
    return;
  }
  // Screens hold long runs of one class: eight pixels whose classes are all
  // the same take one palette without a per-pixel class lookup.
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    uint64_t classes8;
    std::memcpy(&classes8, class_map + i, 8);
    unsigned first = class_map[i];
    if (first <= 2 && classes8 == 0x0101010101010101ull * first) {
      const uint32_t* palette = table[first];
      const uint8_t* g = pixels + i;
      uint32_t* o = out + i;
      o[0] = palette[g[0]];
      o[1] = palette[g[1]];
      o[2] = palette[g[2]];
      o[3] = palette[g[3]];
      o[4] = palette[g[4]];
      o[5] = palette[g[5]];
      o[6] = palette[g[6]];
      o[7] = palette[g[7]];
      continue;
    }
    for (size_t k = i; k < i + 8; k++) out[k] = convert_pixel(table, pixels[k], class_map[k]);
  }
  for (; i < count; i++) out[i] = convert_pixel(table, pixels[i], class_map[i]);
}
