// Kinds are found with an open-addressing hash of (text, style), at most
// half full, built in one pass over the word stream. The kind of a word is
// an index into dense per-kind arrays, so a measured word costs two loads.
// The tables stay allocated for the next book (a book of 2,000,000 words
// keeps 8 MB of kinds until then). A failed allocation leaves the tables
// unready, and the look-ups then measure directly: slower, never different.
#include "reader/word_measure.h"

#include <algorithm>
#include <bit>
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

// A kind's key: the text's length and style, and its first 16 bytes in
// two machine words (zero past the end of a shorter text). Nearly every
// word is shorter than 16 bytes, and such a word's kind is found without a
// byte loop, a call or a branch on its length; only a longer one compares
// the rest of its text.
struct KindKey {
  uint64_t lo, hi;
  uint32_t length, style;
};

struct Kind {
  const char* text;
  KindKey key;
};

struct KindSlot {
  uint32_t hash;
  uint32_t kind;  // + 1; 0 marks an empty slot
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

// The bytes of v that are zero have their top bit set in the result, the
// lowest of them exactly (higher ones may be set wrongly, which the lowest
// makes harmless).
inline uint64_t zero_bytes(uint64_t v) {
  return (v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull;
}

inline uint64_t low_bytes_mask(uint32_t n) { return n >= 8 ? ~uint64_t{0} : (uint64_t{1} << (n * 8)) - 1; }

// The book lets kBookTextReadable bytes be read from any text's start.
inline KindKey kind_key(const char* text, uint32_t style) {
  static_assert(kBookTextReadable >= 16, "a kind key reads 16 bytes of a text");
  uint64_t lo, hi;
  std::memcpy(&lo, text, 8);
  std::memcpy(&hi, text + 8, 8);
  uint32_t in_lo = static_cast<uint32_t>(std::countr_zero(zero_bytes(lo))) / 8;  // 8: no NUL
  uint32_t in_hi = static_cast<uint32_t>(std::countr_zero(zero_bytes(hi))) / 8;
  lo &= low_bytes_mask(in_lo);
  hi = in_lo < 8 ? 0 : hi & low_bytes_mask(in_hi);
  size_t length = in_lo < 8 ? in_lo : 8 + in_hi;
  if (length == 16) length += std::strlen(text + 16);
  return KindKey{lo, hi, length > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(length), style};
}

inline uint32_t kind_hash(const KindKey& key) {
  uint64_t h = (key.lo * 0x9E3779B97F4A7C15ull) ^ (key.hi * 0xBF58476D1CE4E5B9ull) ^
               ((uint64_t{key.length} << 8) | key.style);
  h ^= h >> 29;
  h *= 0x94D049BB133111EBull;
  return static_cast<uint32_t>(h >> 32);
}

inline bool same_kind(const Kind& kind, const KindKey& key, const char* text) {
  return kind.key.lo == key.lo && kind.key.hi == key.hi && kind.key.length == key.length &&
         kind.key.style == key.style &&
         (key.length <= 16 || std::memcmp(kind.text + 16, text + 16, key.length - 16) == 0);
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

// Sort the open book's words into kinds; false when memory ran out. The
// slot tables and kinds are read at random while the word stream passes
// through the caches, so a word's slot and kind are often far: each word's
// key is made kAhead words before it is sorted and its slot fetched then,
// and the kind in that slot fetched half way, so the waits of several words
// overlap. (A slot may change before its word gets there: the fetches are
// only hints.)
bool build_kinds() {
  constexpr uint64_t kAhead = 16;
  struct Keyed {
    KindKey key;
    uint32_t hash;
  };
  MeasureState& m = g_measure;
  const Word* words = book_words();
  const uint64_t count = words ? book_word_count() : 0;
  m.kinds.size = 0;
  m.points.size = 0;
  if (!m.word_kind.reserve(count) || !m.slots.fill(kFirstSlots, KindSlot{0, 0})) return false;
  m.word_kind.size = count;
  Keyed ahead[kAhead];
  auto key_word = [&](uint64_t k) {
    Keyed& e = ahead[k % kAhead];
    e.key = kind_key(words[k].text, words[k].style);
    e.hash = kind_hash(e.key);
    __builtin_prefetch(&m.slots[e.hash & (m.slots.size - 1)]);
  };
  auto fetch_kind = [&](uint64_t k) {
    uint32_t kind = m.slots[ahead[k % kAhead].hash & (m.slots.size - 1)].kind;
    if (kind) __builtin_prefetch(&m.kinds[kind - 1]);
  };
  for (uint64_t k = 0; k < count && k < kAhead; k++) key_word(k);
  for (uint64_t k = 0; k < count && k < kAhead / 2; k++) fetch_kind(k);
  for (uint64_t k = 0; k < count; k++) {
    if ((m.kinds.size + 1) * 2 > m.slots.size && !grow_slots()) return false;
    const Keyed e = ahead[k % kAhead];
    if (k + kAhead < count) key_word(k + kAhead);
    if (k + kAhead / 2 < count) fetch_kind(k + kAhead / 2);
    const char* text = words[k].text;
    size_t mask = m.slots.size - 1;
    size_t i = e.hash & mask;
    for (;; i = (i + 1) & mask) {
      const KindSlot& s = m.slots[i];
      if (!s.kind || (s.hash == e.hash && same_kind(m.kinds[s.kind - 1], e.key, text))) break;
    }
    if (!m.slots[i].kind) {
      if (e.key.length == UINT32_MAX || !m.kinds.push(Kind{text, e.key})) return false;
      m.slots[i] = KindSlot{e.hash, static_cast<uint32_t>(m.kinds.size)};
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
