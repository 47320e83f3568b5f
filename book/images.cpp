// Image words: sizes from headers, drawn images in six rotating slots.
//
// Layout asks for the size of every image word, so a size costs at most the
// inflation of the entry's first 2 KiB (then 64 KiB for JPEGs whose frame
// header sits behind large metadata); only when neither holds a readable
// header is the whole entry extracted. Each answer, failures included, is
// cached by word index.
#include "book/images.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "book/book.h"
#include "book/zip.h"
#include "display/framebuffer.h"

namespace {

struct ImageSize {
  int32_t width;
  int32_t height;
};

struct DrawnImage {
  uint64_t word;
  uint32_t width;
  uint32_t height;
  std::unique_ptr<uint8_t, void (*)(void*)> pixels{nullptr, std::free};
};

struct ImagesState {
  std::unordered_map<uint64_t, ImageSize> sizes;
  DrawnImage slots[kImageDrawSlots];
  int last_slot = kImageDrawSlots - 1;
  uint8_t head[kImageHeadLarge];
};

ImagesState g_images;

uint32_t be16(const uint8_t* p) { return (uint32_t(p[0]) << 8) | p[1]; }
uint32_t be32(const uint8_t* p) { return (be16(p) << 16) | be16(p + 2); }
uint32_t le16(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }
uint32_t le32(const uint8_t* p) { return le16(p) | (le16(p + 2) << 16); }

int set_size(uint32_t w, uint32_t h, int32_t* width, int32_t* height) {
  if (w == 0 || h == 0 || w > INT32_MAX || h > INT32_MAX) return 0;
  *width = static_cast<int32_t>(w);
  *height = static_cast<int32_t>(h);
  return 1;
}

int sniff_jpeg(const uint8_t* b, size_t n, int32_t* width, int32_t* height) {
  size_t pos = 2;
  // Every step needs the marker and, for a frame header, the 7 bytes after
  // it: running within 9 bytes of the end fails.
  while (pos + 9 <= n) {
    if (b[pos] != 0xFF) return 0;
    uint8_t m = b[pos + 1];
    if (m == 0xFF) {
      pos += 1;  // fill byte
    } else if (m == 0x01 || m == 0xD8 || (m >= 0xD0 && m <= 0xD7)) {
      pos += 2;  // markers without a length
    } else if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
      return set_size(be16(b + pos + 7), be16(b + pos + 5), width, height);
    } else {
      uint32_t length = be16(b + pos + 2);
      if (length < 2) return 0;
      pos += 2 + length;
    }
  }
  return 0;
}

int sniff_bmp(const uint8_t* b, size_t n, int32_t* width, int32_t* height) {
  uint32_t header = le32(b + 14);
  if (header == 12) return set_size(le16(b + 18), le16(b + 20), width, height);
  if (header < 40) return 0;
  int32_t w = static_cast<int32_t>(le32(b + 18));
  int32_t h = static_cast<int32_t>(le32(b + 22));
  if (w <= 0 || h == 0 || h == INT32_MIN) return 0;
  return set_size(uint32_t(w), uint32_t(h < 0 ? -h : h), width, height);  // negative: top-down rows
}

// The archive path of an image word, or null.
const char* image_word_path(uint64_t word) {
  if (!book_archive() || word >= book_word_count()) return nullptr;
  const Word& w = book_words()[word];
  if (w.style != kWordImage || !w.text || w.text[0] != kImageWordMark) return nullptr;
  return w.text + 1;
}

}  // namespace

int image_size_sniff(const uint8_t* b, size_t n, int32_t* width, int32_t* height) {
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (!b) return 0;
  if (n >= 24 && std::memcmp(b, kPng, 8) == 0) return set_size(be32(b + 16), be32(b + 20), width, height);
  if (n >= 10 && (std::memcmp(b, "GIF87a", 6) == 0 || std::memcmp(b, "GIF89a", 6) == 0))
    return set_size(le16(b + 6), le16(b + 8), width, height);
  if (n >= 12 && b[0] == 0xFF && b[1] == 0xD8) return sniff_jpeg(b, n, width, height);
  if (n >= 26 && b[0] == 'B' && b[1] == 'M') return sniff_bmp(b, n, width, height);
  return 0;
}

int image_word_size(uint64_t word, int32_t* width, int32_t* height) {
  const char* path = image_word_path(word);
  if (!path) return 0;
  auto cached = g_images.sizes.find(word);
  if (cached == g_images.sizes.end()) {
    if (g_images.sizes.empty()) g_images.sizes.reserve(kImageSizeCacheFirst);
    ImageSize size{0, 0};
    size_t n = book_zip_inflate_head(path, g_images.head, kImageHeadSmall);
    if (!image_size_sniff(g_images.head, n, &size.width, &size.height)) {
      n = book_zip_inflate_head(path, g_images.head, kImageHeadLarge);
      if (!image_size_sniff(g_images.head, n, &size.width, &size.height)) {
        ZipBytes whole = book_zip_extract(*book_archive(), path);
        int w = 0, h = 0;
        if (whole && image_info_from_memory(reinterpret_cast<const uint8_t*>(whole.c_str()), whole.size, &w, &h))
          size = ImageSize{w, h};
        else
          size = ImageSize{0, 0};
      }
    }
    cached = g_images.sizes.emplace(word, size).first;
  }
  if (cached->second.width <= 0 || cached->second.height <= 0) return 0;
  // A picture too large to decode can never be drawn: the book goes on
  // without it rather than with a page-high empty gap where it would be.
  if (int64_t{cached->second.width} * cached->second.height > kImageMaxPixels) return 0;
  if (width) *width = cached->second.width;
  if (height) *height = cached->second.height;
  return 1;
}

int image_word_draw(uint64_t word, int x, int y, int w, int h) {
  const char* path = image_word_path(word);
  if (!path || w < 1 || h < 1) return 0;
  // The box comes from layout; never allocate more than a decoded image may hold.
  if (static_cast<int64_t>(w) * h > kImageMaxPixels) return 0;
  DrawnImage* image = nullptr;
  for (DrawnImage& slot : g_images.slots) {
    if (slot.pixels && slot.word == word && slot.width == uint32_t(w) && slot.height == uint32_t(h)) {
      image = &slot;
      break;
    }
  }
  if (!image) {
    ZipBytes bytes = book_zip_extract(*book_archive(), path);
    if (!bytes) return 0;
    std::unique_ptr<uint8_t, void (*)(void*)> pixels(
        static_cast<uint8_t*>(std::malloc(static_cast<size_t>(w) * static_cast<size_t>(h))), std::free);
    if (!pixels || !image_decode_fit(reinterpret_cast<const uint8_t*>(bytes.c_str()), bytes.size,
                                     pixels.get(), w, h))
      return 0;
    g_images.last_slot = (g_images.last_slot + 1) % kImageDrawSlots;
    image = &g_images.slots[g_images.last_slot];
    image->word = word;
    image->width = uint32_t(w);
    image->height = uint32_t(h);
    image->pixels = std::move(pixels);
  }

  Framebuffer& fb = fb_state();
  if (!fb.pixels) return 1;
  int x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
  int64_t x1 = std::min<int64_t>(int64_t(x) + w, fb.width), y1 = std::min<int64_t>(int64_t(y) + h, fb.height);
  for (int64_t row = y0; row < y1; ++row) {
    if (x1 <= x0) break;
    const uint8_t* src = image->pixels.get() + (row - y) * w + (x0 - x);
    std::memcpy(fb.pixels + row * fb.width + x0, src, static_cast<size_t>(x1 - x0));
  }
  return 1;
}

void book_images_open(const char* path) {
  BookZip* zip = book_archive_slot();
  if (zip->data) book_zip_close(zip);
  if (path && !book_zip_open(zip, path)) book_zip_close(zip);
}

void book_image_cache_free() {
  for (DrawnImage& slot : g_images.slots) slot.pixels.reset();
  g_images.last_slot = kImageDrawSlots - 1;
  g_images.sizes.clear();
}
