// Image decoding and fitting for covers, image words and pictures: stb_image
// (libwebp for WebP, loaded at the first such image) decodes into grey plus
// alpha, composited over white, then the result is scaled into the caller's
// box. Sizes are checked from the header before any
// pixel is decoded, so an image that claims a huge size costs no allocation.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_NO_HDR
#define STBI_NO_LINEAR
#define STBI_ASSERT(x) ((void)0)
// Only the formats books and comic archives carry: less of the decoder is
// exposed to hostile files.
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STBI_ONLY_GIF
#define STBI_ONLY_BMP
#define STBI_ONLY_PNM
#include <stb_image.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <webp/decode.h>
#include <zlib.h>

#include "display/framebuffer.h"
#include "platform/linux/dynamic_library.h"
#include "platform/file_handle.h"
#include "platform/paths.h"

namespace {

constexpr size_t kImageMaxBytes = 2147483646;
constexpr int64_t kImageFileMax = 16 * 1024 * 1024;

constexpr int kHuffmanSymbolsMax = 256;

// stb_image 2.27 trusts two things in a JPEG that a hostile file can break:
// it builds a Huffman table from 16 code counts without checking that they
// add up to at most 256 symbols, writing past the table (even while only
// reading the header for the size), and it decodes a scan with a table that
// no DHT segment defined, reading uninitialised memory as a table. Walk the
// markers the way its parser does and refuse such a file before stb sees it.
// Segments are followed by their lengths; after a scan header the
// entropy-coded data is skipped to the next marker (FF followed by anything
// but 00, a restart marker or fill). Tables inside one DHT segment are read
// one after another, as stb reads them.
bool jpeg_huffman_tables_fit(const uint8_t* data, size_t len) {
  // stb takes fill bytes before the start marker too.
  size_t pos = 0;
  while (pos < len && data[pos] == 0xFF) ++pos;
  if (pos == 0 || pos >= len || data[pos] != 0xD8) return true;  // not a JPEG
  ++pos;
  auto byte_at = [&](size_t at) -> unsigned { return at < len ? data[at] : 0u; };
  bool in_scan = false;
  bool progressive = false;
  bool defined[2][4] = {};  // [DC, AC][table]
  while (pos + 1 < len) {
    if (data[pos] != 0xFF) {
      ++pos;  // entropy-coded data, or padding stb skips between segments
      continue;
    }
    unsigned marker = data[pos + 1];
    if (marker == 0xFF) {
      ++pos;  // fill byte
      continue;
    }
    if (in_scan && (marker == 0x00 || (marker >= 0xD0 && marker <= 0xD7))) {
      pos += 2;
      continue;
    }
    pos += 2;
    if (marker == 0xD9) return true;  // end of image
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no length
    size_t seg_len = byte_at(pos) << 8 | byte_at(pos + 1);
    if (marker == 0xC4) {
      long left = static_cast<long>(seg_len) - 2;
      size_t at = pos + 2;
      while (left > 0 && at < len) {
        unsigned q = byte_at(at);
        if ((q >> 4) > 1 || (q & 15) > 3) return true;  // stb stops here with an error
        int symbols = 0;
        for (int i = 0; i < 16; ++i) symbols += static_cast<int>(byte_at(at + 1 + i));
        if (symbols > kHuffmanSymbolsMax) return false;
        defined[q >> 4][q & 15] = true;
        at += 17 + static_cast<size_t>(symbols);
        left -= 17 + symbols;
      }
      if (left != 0) return true;  // stb refuses the segment and stops
      pos = at;
      in_scan = false;
      continue;
    }
    if (seg_len < 2) return true;  // stb refuses it and stops
    if (marker == 0xC2) progressive = true;
    if (marker == 0xDA) {
      unsigned count = byte_at(pos + 2);
      size_t after = pos + 3 + 2 * static_cast<size_t>(count);
      unsigned spectral_start = byte_at(after), approx_high = byte_at(after + 2) >> 4;
      for (unsigned c = 0; c < count; ++c) {
        unsigned sel = byte_at(pos + 4 + 2 * c);
        unsigned dc = sel >> 4, ac = sel & 15;
        if (dc > 3 || ac > 3) return true;  // stb refuses the scan
        // Progressive scans use only the DC tables (first pass of a DC scan)
        // or only the AC tables; baseline scans use both.
        bool needs_dc = !progressive || (spectral_start == 0 && approx_high == 0);
        bool needs_ac = !progressive || spectral_start != 0;
        if ((needs_dc && !defined[0][dc]) || (needs_ac && !defined[1][ac])) return false;
      }
    }
    pos += seg_len;
    in_scan = marker == 0xDA;
  }
  return true;
}

uint32_t be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// stb_image sizes its buffer for a PNG's image data from each chunk's
// declared length before reading it, so a small file claiming a 1 GiB chunk
// costs a 1 GiB allocation. A chunk longer than the bytes left can never be
// read whole and stb fails on it anyway: refuse it up front.
bool is_png(const uint8_t* data, size_t len) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return len >= 8 && std::memcmp(data, kSignature, 8) == 0;
}

bool png_chunks_fit(const uint8_t* data, size_t len) {
  if (!is_png(data, len)) return true;
  size_t pos = 8;
  // A chunk whose header is there must have its data there too; only its
  // CRC may be cut off (stb stops at IEND before reading that one).
  while (len - pos >= 8) {
    size_t chunk = be32(data + pos);
    if (chunk > len - pos - 8) return false;
    if (std::memcmp(data + pos + 4, "IEND", 4) == 0) return true;
    if (chunk + 12 > len - pos) return false;
    pos += 12 + chunk;
  }
  return true;  // cut short between chunks: stb reports it
}

// stb_image grows a PNG's inflate buffer as far as the compressed data asks
// (up to 4 GiB), so a few megabytes of crafted data can demand gigabytes.
// Inflate the image data once into a small scratch buffer, counting, and
// refuse the file when it would produce more than twice the bytes its header
// implies (interlacing and filter bytes stay far below that).
bool png_inflates_within_header(const uint8_t* data, size_t len) {
  // Only a PNG whose chunks all fit is walked; anything else is stb's to judge.
  if (!is_png(data, len) || len < 33 || std::memcmp(data + 12, "IHDR", 4) != 0 || !png_chunks_fit(data, len))
    return true;
  uint64_t w = be32(data + 16), h = be32(data + 20);
  unsigned depth = data[24], colour = data[25];
  unsigned channels = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
  uint64_t row = (w * channels * depth + 7) / 8 + 1;
  uint64_t limit = 2 * row * h + 65536;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return true;
  std::vector<uint8_t> scratch(64 * 1024);
  uint64_t produced = 0;
  bool within = true, done = false;
  for (size_t pos = 8; !done && within && len - pos >= 12;) {
    size_t chunk = be32(data + pos);
    const uint8_t* type = data + pos + 4;
    if (std::memcmp(type, "IEND", 4) == 0) break;
    if (std::memcmp(type, "IDAT", 4) == 0) {
      z.next_in = const_cast<Bytef*>(data + pos + 8);
      z.avail_in = static_cast<uInt>(chunk);
      while (z.avail_in > 0 && within && !done) {
        z.next_out = scratch.data();
        z.avail_out = static_cast<uInt>(scratch.size());
        int rc = inflate(&z, Z_NO_FLUSH);
        produced += scratch.size() - z.avail_out;
        if (produced > limit) within = false;
        if (rc == Z_STREAM_END || (rc != Z_OK && rc != Z_BUF_ERROR)) done = true;  // stb judges the rest
        if (rc == Z_BUF_ERROR && z.avail_out != 0) break;
      }
    }
    pos += 12 + chunk;
  }
  inflateEnd(&z);
  return within;
}

// WebP pages are common in comic archives made from the web, and EPUB allows
// WebP pictures.
struct WebpApi {
  decltype(&::WebPGetInfo) get_info;
  decltype(&::WebPDecodeRGBA) decode_rgba;
  decltype(&::WebPFree) free;
};
WebpApi g_webp;

bool load_webp() {
  void* library = dynamic_library_open("libwebp.so.7");
  return library && dynamic_library_bind(library, "WebPGetInfo", &g_webp.get_info) &&
         dynamic_library_bind(library, "WebPDecodeRGBA", &g_webp.decode_rgba) &&
         dynamic_library_bind(library, "WebPFree", &g_webp.free);
}

bool is_webp(const uint8_t* data, size_t len) {
  if (len < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WEBP", 4) != 0) return false;
  static DynamicLibraryOnce library;
  return dynamic_library_ready(&library, load_webp);
}

// Grey over white from RGBA, weighted as stb_image turns colour into grey.
uint8_t* webp_decode_grey(const uint8_t* data, size_t len, int w, int h) {
  int x = 0, y = 0;
  std::unique_ptr<uint8_t, void (*)(void*)> rgba(g_webp.decode_rgba(data, len, &x, &y), g_webp.free);
  if (!rgba || x != w || y != h) return nullptr;
  size_t count = static_cast<size_t>(x) * static_cast<size_t>(y);
  uint8_t* out = static_cast<uint8_t*>(std::malloc(count));
  if (!out) return nullptr;
  const uint8_t* p = rgba.get();
  for (size_t i = 0; i < count; ++i, p += 4) {
    unsigned g = (p[0] * 77u + p[1] * 150u + p[2] * 29u) >> 8, a = p[3];
    out[i] = static_cast<uint8_t>(((255 - a) * 255 + g * a) / 255);
  }
  return out;
}

}  // namespace

bool image_info_from_memory(const uint8_t* data, size_t len, int* w, int* h) {
  if (!data || len == 0 || len > kImageMaxBytes) return false;
  if (is_webp(data, len)) {
    int x = 0, y = 0;
    if (!g_webp.get_info(data, len, &x, &y) || x <= 0 || y <= 0) return false;
    if (w) *w = x;
    if (h) *h = y;
    return true;
  }
  if (!jpeg_huffman_tables_fit(data, len) || !png_chunks_fit(data, len)) return false;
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
  if (is_webp(data, len)) {
    uint8_t* out = webp_decode_grey(data, len, x, y);
    if (out) {
      *w = x;
      *h = y;
    }
    return out;
  }
  if (!png_inflates_within_header(data, len)) return nullptr;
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
  FileHandle f(raw);
  if (std::fseek(f.get(), 0, SEEK_END) != 0) return false;
  long size = std::ftell(f.get());
  if (size < 1 || size > kImageFileMax || std::fseek(f.get(), 0, SEEK_SET) != 0) return false;
  std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
  if (!bytes || std::fread(bytes.get(), 1, static_cast<size_t>(size), f.get()) != static_cast<size_t>(size))
    return false;
  return image_decode_fit(bytes.get(), static_cast<size_t>(size), dst, box_w, box_h);
}
