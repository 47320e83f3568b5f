// Image decoding and fitting for covers, image words and pictures: stb_image
// decodes into grey plus alpha, composited over white, then the result is
// scaled into the caller's box. Sizes are checked from the header before any
// pixel is decoded, so an image that claims a huge size costs no allocation.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_NO_HDR
#define STBI_NO_LINEAR
#define STBI_ASSERT(x) ((void)0)
#include <stb_image.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "display/framebuffer.h"
#include "platform/paths.h"

namespace {

constexpr size_t kImageMaxBytes = 2147483646;
constexpr int64_t kImageFileMax = 16 * 1024 * 1024;

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

bool image_info_from_memory(const uint8_t* data, size_t len, int* w, int* h) {
  if (!data || len == 0 || len > kImageMaxBytes) return false;
  int x = 0, y = 0, comp = 0;
  if (!stbi_info_from_memory(data, static_cast<int>(len), &x, &y, &comp)) return false;
  if (x <= 0 || y <= 0) return false;
  if (w) *w = x;
  if (h) *h = y;
  return true;
}

uint8_t* image_decode_grey(const uint8_t* data, size_t len, int* w, int* h) {
  int x = 0, y = 0;
  if (!image_info_from_memory(data, len, &x, &y)) return nullptr;
  if (static_cast<int64_t>(x) * y > kImageMaxPixels) return nullptr;
  int comp = 0;
  std::unique_ptr<stbi_uc, void (*)(void*)> ga(
      stbi_load_from_memory(data, static_cast<int>(len), &x, &y, &comp, 2), stbi_image_free);
  if (!ga || x <= 0 || y <= 0 || static_cast<int64_t>(x) * y > kImageMaxPixels) return nullptr;
  size_t count = static_cast<size_t>(x) * static_cast<size_t>(y);
  uint8_t* out = static_cast<uint8_t*>(std::malloc(count));
  if (!out) return nullptr;
  const stbi_uc* p = ga.get();
  for (size_t i = 0; i < count; ++i) {
    unsigned g = p[2 * i], a = p[2 * i + 1];
    out[i] = static_cast<uint8_t>(((255 - a) * 255 + g * a) / 255);
  }
  *w = x;
  *h = y;
  return out;
}

void image_scale_into_box(const uint8_t* src, int w, int h, uint8_t* dst, int box_w, int box_h) {
  if (!src || !dst || w < 1 || h < 1 || box_w < 1 || box_h < 1) return;
  std::memset(dst, 255, static_cast<size_t>(box_w) * static_cast<size_t>(box_h));
  float s = static_cast<float>(box_w) / static_cast<float>(w);
  float sy = static_cast<float>(box_h) / static_cast<float>(h);
  if (sy < s) s = sy;
  int64_t tw = static_cast<int64_t>(static_cast<double>(w) * s);
  int64_t th = static_cast<int64_t>(static_cast<double>(h) * s);
  if (tw < 1) tw = 1;
  if (th < 1) th = 1;
  if (tw > box_w) tw = box_w;
  if (th > box_h) th = box_h;
  int64_t ox = (box_w - tw) / 2, oy = (box_h - th) / 2;
  for (int64_t j = 0; j < th; ++j) {
    int64_t y0 = j * h / th;
    int64_t y1 = (j + 1) * h / th;
    if (y1 < y0 + 1) y1 = y0 + 1;
    if (y1 > h) y1 = h;
    uint8_t* row = dst + (oy + j) * box_w + ox;
    for (int64_t i = 0; i < tw; ++i) {
      int64_t x0 = i * w / tw;
      int64_t x1 = (i + 1) * w / tw;
      if (x1 < x0 + 1) x1 = x0 + 1;
      if (x1 > w) x1 = w;
      uint64_t sum = 0;
      for (int64_t y = y0; y < y1; ++y) {
        const uint8_t* s_row = src + y * w;
        for (int64_t x = x0; x < x1; ++x) sum += s_row[x];
      }
      row[i] = static_cast<uint8_t>(sum / static_cast<uint64_t>((y1 - y0) * (x1 - x0)));
    }
  }
}

bool image_decode_fit(const uint8_t* data, size_t len, uint8_t* dst, int box_w, int box_h) {
  if (!dst || box_w < 1 || box_h < 1) return false;
  int w = 0, h = 0;
  std::unique_ptr<uint8_t, void (*)(void*)> grey(image_decode_grey(data, len, &w, &h), std::free);
  if (!grey) return false;
  image_scale_into_box(grey.get(), w, h, dst, box_w, box_h);
  return true;
}

bool image_load_file(const char* path, uint8_t* dst, int box_w, int box_h) {
  FILE* raw = fs_fopen(path, "rb");
  if (!raw) return false;
  std::unique_ptr<FILE, FileCloser> f(raw);
  if (std::fseek(f.get(), 0, SEEK_END) != 0) return false;
  long size = std::ftell(f.get());
  if (size < 1 || size > kImageFileMax || std::fseek(f.get(), 0, SEEK_SET) != 0) return false;
  std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
  if (!bytes || std::fread(bytes.get(), 1, static_cast<size_t>(size), f.get()) != static_cast<size_t>(size))
    return false;
  return image_decode_fit(bytes.get(), static_cast<size_t>(size), dst, box_w, box_h);
}
