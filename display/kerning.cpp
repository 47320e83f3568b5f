// Pair kerning from GPOS or the legacy 'kern' table.
//
// At open time the 'kern' features of GPOS are resolved to their lookups
// once, and the pair-adjustment subtables of those lookups (type 2, or type 9
// Extension pointing at type 2) are listed with absolute offsets. A pair
// query then walks that short list: coverage of the first glyph by binary
// search, then either the pair set (format 1, binary search on the second
// glyph) or the two class definitions (format 2). Callers cache the answers.
#include "display/kerning.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kMaxKernLookups = 64;
constexpr uint16_t kLookupPair = 2;
constexpr uint16_t kLookupExtension = 9;

// Bounds-checked big-endian reads: out of range reads as 0.
struct Bytes {
  const uint8_t* p;
  size_t n;
  uint16_t u16(size_t off) const {
    if (off > n || n - off < 2) return 0;
    return (uint16_t)(p[off] << 8 | p[off + 1]);
  }
  int16_t s16(size_t off) const { return (int16_t)u16(off); }
  uint32_t u32(size_t off) const {
    if (off > n || n - off < 4) return 0;
    return (uint32_t)p[off] << 24 | (uint32_t)p[off + 1] << 16 | (uint32_t)p[off + 2] << 8 | p[off + 3];
  }
};

uint32_t find_table(const Bytes& b, size_t font, const char* tag) {
  int count = b.u16(font + 4);
  for (int i = 0; i < count; i++) {
    size_t rec = font + 12 + (size_t)i * 16;
    if (rec + 16 > b.n) break;
    if (std::memcmp(b.p + rec, tag, 4) == 0) {
      uint32_t off = b.u32(rec + 8);
      return off < b.n ? off : 0;
    }
  }
  return 0;
}

// Coverage index of glyph, or -1.
int coverage_index(const Bytes& b, size_t cov, int glyph) {
  uint16_t format = b.u16(cov);
  int count = b.u16(cov + 2);
  if (format == 1) {
    int lo = 0, hi = count - 1;
    while (lo <= hi) {
      int mid = (lo + hi) / 2;
      int g = b.u16(cov + 4 + (size_t)mid * 2);
      if (glyph < g) hi = mid - 1;
      else if (glyph > g) lo = mid + 1;
      else return mid;
    }
  } else if (format == 2) {
    int lo = 0, hi = count - 1;
    while (lo <= hi) {
      int mid = (lo + hi) / 2;
      size_t rec = cov + 4 + (size_t)mid * 6;
      int start = b.u16(rec), end = b.u16(rec + 2);
      if (glyph < start) hi = mid - 1;
      else if (glyph > end) lo = mid + 1;
      else return b.u16(rec + 4) + glyph - start;
    }
  }
  return -1;
}

int class_of(const Bytes& b, size_t def, int glyph) {
  uint16_t format = b.u16(def);
  if (format == 1) {
    int start = b.u16(def + 2), count = b.u16(def + 4);
    if (glyph >= start && glyph < start + count) return b.u16(def + 6 + (size_t)(glyph - start) * 2);
  } else if (format == 2) {
    int lo = 0, hi = b.u16(def + 2) - 1;
    while (lo <= hi) {
      int mid = (lo + hi) / 2;
      size_t rec = def + 4 + (size_t)mid * 6;
      int start = b.u16(rec), end = b.u16(rec + 2);
      if (glyph < start) hi = mid - 1;
      else if (glyph > end) lo = mid + 1;
      else return b.u16(rec + 4);
    }
  }
  return 0;
}

int value_record_size(uint16_t format) { return 2 * __builtin_popcount(format & 0xFF); }

// The horizontal advance change a value record carries (0 without one).
int value_x_advance(const Bytes& b, size_t rec, uint16_t format) {
  if (!(format & 0x0004)) return 0;
  return b.s16(rec + 2 * __builtin_popcount(format & 0x0003));
}

// Apply one pair subtable; false when it does not cover the pair.
bool pair_apply(const Bytes& b, size_t sub, int g1, int g2, int* value) {
  uint16_t format = b.u16(sub);
  int index = coverage_index(b, sub + b.u16(sub + 2), g1);
  if (index < 0) return false;
  uint16_t vf1 = b.u16(sub + 4), vf2 = b.u16(sub + 6);
  int size1 = value_record_size(vf1), size2 = value_record_size(vf2);
  if (format == 1) {
    if (index >= b.u16(sub + 8)) return false;
    size_t set = sub + b.u16(sub + 10 + (size_t)index * 2);
    size_t record = 2 + size1 + size2;
    int lo = 0, hi = b.u16(set) - 1;
    while (lo <= hi) {
      int mid = (lo + hi) / 2;
      size_t rec = set + 2 + (size_t)mid * record;
      int second = b.u16(rec);
      if (g2 < second) hi = mid - 1;
      else if (g2 > second) lo = mid + 1;
      else {
        *value = value_x_advance(b, rec + 2, vf1) + value_x_advance(b, rec + 2 + size1, vf2);
        return true;
      }
    }
    return false;
  }
  if (format == 2) {
    int c1 = class_of(b, sub + b.u16(sub + 8), g1);
    int c2 = class_of(b, sub + b.u16(sub + 10), g2);
    int count1 = b.u16(sub + 12), count2 = b.u16(sub + 14);
    if (c1 >= count1 || c2 >= count2) return false;
    size_t rec = sub + 16 + ((size_t)c1 * count2 + c2) * (size_t)(size1 + size2);
    *value = value_x_advance(b, rec, vf1) + value_x_advance(b, rec + size1, vf2);
    return true;
  }
  return false;
}

// Lookup indexes of every 'kern' feature, sorted and without repeats.
int kern_lookups(const Bytes& b, size_t gpos, uint16_t* out) {
  size_t features = gpos + b.u16(gpos + 6);
  int count = 0;
  int feature_count = b.u16(features);
  for (int i = 0; i < feature_count; i++) {
    size_t rec = features + 2 + (size_t)i * 6;
    if (rec + 6 > b.n) break;
    if (std::memcmp(b.p + rec, "kern", 4) != 0) continue;
    size_t feature = features + b.u16(rec + 4);
    int n = b.u16(feature + 2);
    for (int j = 0; j < n && count < kMaxKernLookups; j++) {
      uint16_t index = b.u16(feature + 4 + (size_t)j * 2);
      if (std::find(out, out + count, index) == out + count) out[count++] = index;
    }
  }
  std::sort(out, out + count);
  return count;
}

void add_pair_subtables(KerningTable* t, const Bytes& b, size_t gpos) {
  uint16_t lookups[kMaxKernLookups];
  int n = kern_lookups(b, gpos, lookups);
  size_t list = gpos + b.u16(gpos + 8);
  int lookup_count = b.u16(list);
  for (int i = 0; i < n; i++) {
    if (lookups[i] >= lookup_count) continue;
    size_t lookup = list + b.u16(list + 2 + (size_t)lookups[i] * 2);
    uint16_t type = b.u16(lookup);
    int subs = b.u16(lookup + 4);
    for (int s = 0; s < subs && t->subtable_count < kKerningMaxSubtables; s++) {
      size_t sub = lookup + b.u16(lookup + 6 + (size_t)s * 2);
      if (type == kLookupExtension) {
        if (b.u16(sub) != 1 || b.u16(sub + 2) != kLookupPair) continue;
        sub += b.u32(sub + 4);
      } else if (type != kLookupPair) {
        continue;
      }
      if (sub >= b.n) continue;
      t->subtables[t->subtable_count] = (uint32_t)sub;
      t->lookup_of[t->subtable_count] = (uint16_t)i;
      t->subtable_count++;
    }
  }
}

// Legacy table, version 0: horizontal format-0 subtables add up.
int legacy_pair(const Bytes& b, size_t kern, int g1, int g2) {
  if (b.u16(kern) != 0) return 0;
  int tables = b.u16(kern + 2);
  size_t sub = kern + 4;
  uint32_t key = (uint32_t)g1 << 16 | (uint32_t)g2;
  int total = 0;
  for (int i = 0; i < tables && sub < b.n; i++) {
    int length = b.u16(sub + 2);
    uint16_t coverage = b.u16(sub + 4);
    if ((coverage >> 8) == 0 && (coverage & 0x7) == 0x1) {
      int lo = 0, hi = b.u16(sub + 6) - 1;
      while (lo <= hi) {
        int mid = (lo + hi) / 2;
        size_t rec = sub + 14 + (size_t)mid * 6;
        uint32_t k = b.u32(rec);
        if (key < k) hi = mid - 1;
        else if (key > k) lo = mid + 1;
        else {
          total += b.s16(rec + 4);
          break;
        }
      }
    }
    if (length < 6) break;
    sub += length;
  }
  return total;
}

}  // namespace

bool kerning_open(KerningTable* t, const uint8_t* data, size_t length, size_t font_offset) {
  t->data = data;
  t->length = length;
  t->kern_table = 0;
  t->subtable_count = 0;
  if (!data || font_offset >= length) return false;
  Bytes b{data, length};
  uint32_t gpos = find_table(b, font_offset, "GPOS");
  if (gpos) add_pair_subtables(t, b, gpos);
  if (t->subtable_count == 0) t->kern_table = find_table(b, font_offset, "kern");
  return kerning_present(*t);
}

bool kerning_present(const KerningTable& t) { return t.subtable_count > 0 || t.kern_table != 0; }

int kerning_pair(const KerningTable& t, int g1, int g2) {
  Bytes b{t.data, t.length};
  if (t.subtable_count == 0) return t.kern_table ? legacy_pair(b, t.kern_table, g1, g2) : 0;
  int total = 0;
  int skip_lookup = -1;
  for (int i = 0; i < t.subtable_count; i++) {
    if (t.lookup_of[i] == skip_lookup) continue;
    int value = 0;
    if (pair_apply(b, t.subtables[i], g1, g2, &value)) {
      total += value;
      skip_lookup = t.lookup_of[i];
    }
  }
  return total;
}
