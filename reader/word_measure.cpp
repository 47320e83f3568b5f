// Kinds are found with an open-addressing hash of (text, style), at most
// half full, built in one pass over the word stream. The kind of a word is
// an index into dense per-kind arrays, so a measured word costs two loads.
// The tables stay allocated for the next book (a book of 2,000,000 words
// keeps 8 MB of kinds until then). A failed allocation leaves the tables
// unready, and the look-ups then measure directly: slower, never different.
#include "reader/word_measure.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "book/book.h"
#include "display/text.h"
#include "reader/hyphen.h"

namespace {

constexpr uint32_t kNoPoints = UINT32_MAX;  // the kind has not been hyphenated yet
constexpr size_t kFirstSlots = 16384;

// A malloc'd array of plain records that grows by doubling and reports a
// failed growth as false.
template <class T>
struct Array {
  T* data = nullptr;
  size_t size = 0;
  size_t capacity = 0;

  bool reserve(size_t n) {
    if (n <= capacity) return true;
    size_t grown = capacity ? capacity : 1024;
    while (grown < n) grown *= 2;
    void* p = std::realloc(data, grown * sizeof(T));
    if (!p) return false;
    data = static_cast<T*>(p);
    capacity = grown;
    return true;
  }
  // size n, every entry value.
  bool fill(size_t n, const T& value) {
    if (!reserve(n)) return false;
    size = n;
    std::fill(data, data + n, value);
    return true;
  }
  bool push(const T& value) {
    if (!reserve(size + 1)) return false;
    data[size++] = value;
    return true;
  }
  T& operator[](size_t i) { return data[i]; }
};

struct KindSlot {
  uint32_t hash;
  uint32_t kind;  // + 1; 0 marks an empty slot
};

struct Kind {
  const char* text;
  uint32_t length;
  uint32_t style;
};

struct MeasureState {
  // What the tables were made from; kinds are remade when either changes.
  uint64_t book_generation = 0;
  uint64_t word_count = 0;
  uint64_t hyph_generation = 0;
  bool ready = false;  // false: measure directly
  int size = 0;
  const Word* words = nullptr;

  Array<uint32_t> word_kind;  // per word
  Array<Kind> kinds;
  Array<KindSlot> slots;          // only while the kinds are made
  Array<float> widths;            // per kind at `size`; NaN until measured
  Array<uint32_t> points_at;      // per kind: first entry in points, or kNoPoints
  Array<uint8_t> points_count;    // per kind
  Array<uint32_t> points;         // the points of all hyphenated kinds
};
MeasureState g_measure;

// A hash of a word's text and style, its bytes taken eight at a time.
uint32_t kind_hash(const char* text, size_t length, uint32_t style) {
  uint64_t h = (0x9E3779B97F4A7C15ull ^ length) + style;
  while (length >= 8) {
    uint64_t v;
    std::memcpy(&v, text, 8);
    h = (h ^ v) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
    text += 8;
    length -= 8;
  }
  uint64_t v = 0;
  if (length >= 4) {
    uint32_t a, b;
    std::memcpy(&a, text, 4);
    std::memcpy(&b, text + length - 4, 4);
    v = (uint64_t{a} << 32) | b;
  } else if (length > 0) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    v = (uint64_t{p[0]} << 16) | (uint64_t{p[length / 2]} << 8) | p[length - 1];
  }
  h = (h ^ v) * 0x94D049BB133111EBull;
  h ^= h >> 29;
  return static_cast<uint32_t>(h) ^ static_cast<uint32_t>(h >> 32);
}

// a and b, both length bytes, are equal. Most words are short: compared
// with at most two overlapping loads each, like the hash reads them.
inline bool same_bytes(const char* a, const char* b, size_t length) {
  if (length > 8) return std::memcmp(a, b, length) == 0;
  if (length >= 4) {
    uint32_t a0, a1, b0, b1;
    std::memcpy(&a0, a, 4);
    std::memcpy(&b0, b, 4);
    std::memcpy(&a1, a + length - 4, 4);
    std::memcpy(&b1, b + length - 4, 4);
    return a0 == b0 && a1 == b1;
  }
  return length == 0 || (a[0] == b[0] && a[length / 2] == b[length / 2] && a[length - 1] == b[length - 1]);
}

// Double the slot table, keeping its entries; false when memory ran out.
bool grow_slots() {
  Array<KindSlot>& slots = g_measure.slots;
  Array<KindSlot> grown;
  if (!grown.fill(slots.size * 2, KindSlot{0, 0})) return false;
  size_t mask = grown.size - 1;
  for (size_t k = 0; k < slots.size; k++) {
    if (!slots[k].kind) continue;
    size_t i = slots[k].hash & mask;
    while (grown[i].kind) i = (i + 1) & mask;
    grown[i] = slots[k];
  }
  std::free(slots.data);
  slots = grown;
  return true;
}

// Sort the open book's words into kinds; false when memory ran out.
bool build_kinds() {
  MeasureState& m = g_measure;
  const Word* words = book_words();
  const uint64_t count = words ? book_word_count() : 0;
  m.kinds.size = 0;
  m.points.size = 0;
  if (!m.word_kind.reserve(count) || !m.slots.fill(kFirstSlots, KindSlot{0, 0})) return false;
  m.word_kind.size = count;
  for (uint64_t k = 0; k < count; k++) {
    if ((m.kinds.size + 1) * 2 > m.slots.size && !grow_slots()) return false;
    const char* text = words[k].text;
    size_t length = std::strlen(text);
    uint32_t style = words[k].style;
    uint32_t hash = kind_hash(text, length, style);
    size_t mask = m.slots.size - 1;
    size_t i = hash & mask;
    for (;; i = (i + 1) & mask) {
      const KindSlot& s = m.slots[i];
      if (!s.kind) break;
      const Kind& kind = m.kinds[s.kind - 1];
      if (s.hash == hash && kind.length == length && kind.style == style && same_bytes(kind.text, text, length)) break;
    }
    if (!m.slots[i].kind) {
      if (length > UINT32_MAX || !m.kinds.push(Kind{text, static_cast<uint32_t>(length), style})) return false;
      m.slots[i] = KindSlot{hash, static_cast<uint32_t>(m.kinds.size)};
    }
    m.word_kind[k] = m.slots[i].kind - 1;
  }
  // The slot table is needed again only for the next book.
  size_t kinds = m.kinds.size;
  return m.points_at.fill(kinds, kNoPoints) && m.points_count.fill(kinds, uint8_t{0}) && m.widths.fill(kinds, NAN);
}

}  // namespace

bool word_measure_begin(int size) {
  MeasureState& m = g_measure;
  m.size = size;
  m.words = book_words();
  bool same_book = m.ready && m.book_generation == book_generation() && m.word_count == book_word_count();
  if (!same_book) {
    m.ready = false;
    m.book_generation = book_generation();
    m.word_count = book_word_count();
    m.hyph_generation = hyph_generation();
    if (!build_kinds()) return false;
    m.ready = true;
  } else {
    m.widths.fill(m.kinds.size, NAN);
  }
  if (m.hyph_generation != hyph_generation()) {
    m.hyph_generation = hyph_generation();
    m.points_at.fill(m.kinds.size, kNoPoints);
    m.points.size = 0;
  }
  return true;
}

float word_measure_width(uint64_t k) {
  MeasureState& m = g_measure;
  const Word& w = m.words[k];
  if (!m.ready) return text_width(w.text, static_cast<int>(w.style), m.size);
  float& width = m.widths[m.word_kind[k]];
  if (std::isnan(width)) width = text_width(w.text, static_cast<int>(w.style), m.size);
  return width;
}

int word_measure_points(uint64_t k, uint32_t* points, int max) {
  MeasureState& m = g_measure;
  const char* text = m.words[k].text;
  if (!m.ready) return hyph_break_points(text, points, max);
  uint32_t kind = m.word_kind[k];
  if (m.points_at[kind] == kNoPoints) {
    if (m.points.size + kHyphLayoutPoints > UINT32_MAX || !m.points.reserve(m.points.size + kHyphLayoutPoints))
      return hyph_break_points(text, points, max);
    int n = hyph_break_points(text, m.points.data + m.points.size, kHyphLayoutPoints);
    m.points_at[kind] = static_cast<uint32_t>(m.points.size);
    m.points_count[kind] = static_cast<uint8_t>(n);
    m.points.size += static_cast<size_t>(n);
  }
  int n = m.points_count[kind] < max ? m.points_count[kind] : max;
  std::memcpy(points, m.points.data + m.points_at[kind], static_cast<size_t>(n) * sizeof *points);
  return n;
}
