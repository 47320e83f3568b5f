// HUFF/CDIC follows the published scheme: the text is a bit stream of
// canonical Huffman codes read 32 bits at a time; the HUFF record's cache
// table gives the code length for each leading byte (with the largest code
// of that length when it is terminal), its base table the smallest and
// largest code of every length; a code names a CDIC entry, which is either
// literal bytes or itself a compressed string.
#include "book/convert/mobi_compression.h"

#include <cstring>

namespace {

constexpr size_t kHuffHeaderMin = 24;
constexpr size_t kHuffCacheBytes = 1024;
constexpr size_t kHuffBaseBytes = 256;
constexpr size_t kCdicHeader = 16;
constexpr uint32_t kCdicBitsMax = 16;
constexpr size_t kHuffEntriesMax = 1u << 22;  // a dictionary larger than this is refused
constexpr size_t kArenaBlock = 1u << 20;

enum EntryState : uint8_t { kToExpand, kExpanding, kReady };

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

// Eight bytes from pos on, big-endian, zeros past the end.
uint64_t window(const uint8_t* p, size_t n, size_t pos) {
  uint64_t v = 0;
  for (size_t i = 0; i < 8; i++) v = v << 8 | (pos + i < n ? p[pos + i] : 0);
  return v;
}

// Keep an expansion in the dictionary's blocks of 1 MiB (a longer one gets
// a block of its own); null for an empty one.
const uint8_t* keep(HuffCdic* hc, const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return nullptr;
  if (bytes.size() > hc->left) {
    size_t size = bytes.size() > kArenaBlock ? bytes.size() : kArenaBlock;
    hc->blocks.emplace_back(new uint8_t[size]);
    hc->cursor = hc->blocks.back().get();
    hc->left = size;
  }
  uint8_t* at = hc->cursor;
  memcpy(at, bytes.data(), bytes.size());
  hc->cursor += bytes.size();
  hc->left -= bytes.size();
  return at;
}

}  // namespace

void mobi_palmdoc_decompress(ConvertText* out, const uint8_t* p, size_t n) {
  // A record decompresses to at most eight times its size.
  if (!convert_text_reserve(out, n * 8 + 8)) return;
  char* start = out->data + out->length;
  char* o = start;
  size_t i = 0;
  while (i < n) {
    uint8_t c = p[i++];
    if (c >= 1 && c <= 8) {
      size_t k = c <= n - i ? c : n - i;
      memcpy(o, p + i, k);
      o += k;
      i += k;
    } else if (c < 0x80) {
      *o++ = char(c);
    } else if (c >= 0xC0) {
      *o++ = ' ';
      *o++ = char(c ^ 0x80);
    } else {
      if (i >= n) break;
      uint32_t pair = uint32_t(c) << 8 | p[i++];
      size_t distance = (pair >> 3) & 0x7FF;
      size_t length = (pair & 7) + 3;
      if (distance == 0 || distance > size_t(o - start)) continue;
      for (size_t k = 0; k < length; k++, o++) *o = o[-ptrdiff_t(distance)];
    }
  }
  out->length += size_t(o - start);
}

bool mobi_huffcdic_setup(HuffCdic* hc, const uint8_t* const* records, const size_t* sizes, uint32_t count) {
  hc->entries.clear();
  hc->produced = 0;
  if (count == 0) return false;
  const uint8_t* huff = records[0];
  size_t huff_size = sizes[0];
  if (huff_size < kHuffHeaderMin || memcmp(huff, "HUFF", 4) != 0) return false;
  uint32_t cache_at = be32(huff + 8), base_at = be32(huff + 12);
  if (cache_at > huff_size || huff_size - cache_at < kHuffCacheBytes || base_at > huff_size ||
      huff_size - base_at < kHuffBaseBytes)
    return false;
  for (int i = 0; i < 256; i++) hc->cache[i] = be32(huff + cache_at + 4 * i);
  hc->min_code[0] = hc->max_code[0] = 0;
  for (int length = 1; length <= 32; length++) {
    const uint8_t* b = huff + base_at + 8 * (length - 1);
    hc->min_code[length] = uint64_t(be32(b)) << (32 - length);
    hc->max_code[length] = ((uint64_t(be32(b + 4)) + 1) << (32 - length)) - 1;
  }
  uint64_t total = 0;
  for (uint32_t r = 1; r < count; r++) {
    const uint8_t* cdic = records[r];
    size_t size = sizes[r];
    if (size < kCdicHeader || memcmp(cdic, "CDIC", 4) != 0) return false;
    uint32_t bits = be32(cdic + 12);
    if (bits > kCdicBitsMax) return false;
    if (r == 1) total = be32(cdic + 8);
    uint64_t n = total > hc->entries.size() ? total - hc->entries.size() : 0;
    if (n > (uint64_t(1) << bits)) n = uint64_t(1) << bits;
    if (hc->entries.size() + n > kHuffEntriesMax || kCdicHeader + 2 * n > size) return false;
    for (uint64_t j = 0; j < n; j++) {
      size_t at = kCdicHeader + be16(cdic + kCdicHeader + 2 * j);
      if (at + 2 > size) return false;
      uint16_t head = be16(cdic + at);
      uint32_t length = head & 0x7FFF;
      if (length > size - at - 2) return false;
      hc->entries.push_back({cdic + at + 2, length, uint8_t(head & 0x8000 ? kReady : kToExpand)});
    }
  }
  return true;
}

void mobi_huffcdic_expand(HuffCdic* hc, std::vector<uint8_t>* out, const uint8_t* p, size_t n, int depth) {
  size_t start = out->size();
  int64_t bits_left = int64_t(n) * 8;
  size_t pos = 0;
  uint64_t x = window(p, n, 0);
  int shift = 32;
  while (depth <= kMobiHuffDepthMax) {
    if (shift <= 0) {
      pos += 4;
      x = window(p, n, pos);
      shift += 32;
    }
    uint32_t code = uint32_t(x >> shift);
    uint32_t c = hc->cache[code >> 24];
    uint32_t length = c & 0x1F;
    uint64_t max_code;
    if (c & 0x80) {
      max_code = ((uint64_t(c >> 8) + 1) << (32 - length)) - 1;
    } else {
      while (length <= 32 && code < hc->min_code[length]) length++;
      if (length > 32) break;
      max_code = hc->max_code[length];
    }
    if (length == 0 || max_code < code) break;
    shift -= int(length);
    bits_left -= length;
    if (bits_left < 0) break;
    uint64_t r = (max_code - code) >> (32 - length);
    if (r >= hc->entries.size()) break;
    HuffCdic::Entry& e = hc->entries[r];
    if (e.state == kExpanding) continue;  // an entry inside itself adds nothing
    if (e.state == kToExpand) {
      e.state = kExpanding;
      std::vector<uint8_t> expanded;
      mobi_huffcdic_expand(hc, &expanded, e.bytes, e.length, depth + 1);
      e.bytes = keep(hc, expanded);
      e.length = uint32_t(expanded.size());
      e.state = kReady;
    }
    size_t room = kMobiRecordOutputMax - (out->size() - start);
    size_t take = e.length < room ? e.length : room;
    hc->produced += take;
    if (hc->produced > kMobiTextMax) break;
    out->insert(out->end(), e.bytes, e.bytes + take);
    if (take < e.length) break;  // the record's output is full
  }
}

size_t mobi_trailing_strip(const uint8_t* record, size_t n, uint32_t flags) {
  size_t size = n;
  for (int bit = 1; bit < 16; bit++) {
    if (!(flags & (1u << bit))) continue;
    // A size read backwards: seven bits a byte, the last byte the lowest,
    // the first (high bit set) the highest.
    uint32_t value = 0;
    int shift = 0;
    size_t p = size;
    while (p > 0) {
      uint8_t b = record[--p];
      value |= uint32_t(b & 0x7F) << shift;
      shift += 7;
      if ((b & 0x80) || shift >= 28) break;
    }
    if (value > size) return 0;
    size -= value;
  }
  if (flags & 1) {
    if (size == 0) return 0;
    size_t k = (record[size - 1] & 3) + 1u;
    if (k > size) return 0;
    size -= k;
  }
  return size;
}
