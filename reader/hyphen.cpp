// The pattern table is an open-addressing hash of the patterns' letters
// (FNV-1a 32, linear probing) with the digit values kept in one shared
// buffer, so a lookup of any substring of a word is a hash and a compare.
// A slot is eight bytes, the full hash and the pattern's index, so the
// probes of a layout stay in a small table and a pattern's letters are read
// only when the hashes agree. A
// word is lower-cased into a fixed buffer, wrapped in dots, and every
// substring shorter than the longest stored pattern is looked up; the
// largest digit at each position wins, and odd positions are break points.
// A bit set of the patterns' prefixes ends each run of look-ups from one
// start as soon as no pattern can begin with the letters so far, which
// leaves about a third of the look-ups.
#include "reader/hyphen.h"

#include <cstring>
#include <memory>
#include <new>

#include "resources/embedded.h"

namespace {

constexpr uint32_t kSlotMask = kHyphTableSlots - 1;
constexpr int kPrefixBitsLog = 17;
constexpr uint32_t kFnvBasis = 0x811c9dc5u;
constexpr uint32_t kFnvPrime = 16777619u;

struct HyphPattern {
  const char* letters;  // NUL-terminated copy in the letter buffer
  uint8_t letter_len;
  const uint8_t* digits;  // letters' character count + 1 values, in the digit buffer
};

struct HyphSlot {
  uint32_t hash;     // FNV-1a of the pattern's letters
  uint32_t pattern;  // index in patterns + 1; 0 marks an empty slot
};

struct HyphState {
  int language = kHyphNone;  // in force; 0 switches hyphenation off
  HyphSlot slots[kHyphTableSlots] = {};
  HyphPattern patterns[kHyphTableSlots - 1] = {};  // in the order stored
  std::unique_ptr<uint8_t[]> digit_buffer;
  size_t digit_capacity = 0;
  size_t digit_used = 0;
  // The patterns' letters, one after the other: one allocation rather than
  // one per pattern.
  std::unique_ptr<char[]> letter_buffer;
  size_t letter_capacity = 0;
  size_t letter_used = 0;
  int pattern_count = 0;
  int longest_letters = 0;  // bytes; no substring longer than this can match
  uint64_t generation = 1;
  // One bit per hash of every byte prefix of every stored pattern: a clear
  // bit means no pattern begins with those bytes, so no longer substring
  // from the same start can match either.
  uint64_t prefix_bits[(1u << kPrefixBitsLog) / 64] = {};
};

HyphState g_hyph;

void hyph_clear_table() {
  // An empty table is left untouched (its pages are not even mapped yet).
  if (g_hyph.pattern_count > 0) std::memset(g_hyph.slots, 0, sizeof g_hyph.slots);
  g_hyph.digit_buffer.reset();
  g_hyph.digit_capacity = 0;
  g_hyph.digit_used = 0;
  g_hyph.letter_buffer.reset();
  g_hyph.letter_capacity = 0;
  g_hyph.letter_used = 0;
  g_hyph.pattern_count = 0;
  g_hyph.longest_letters = 0;
  std::memset(g_hyph.prefix_bits, 0, sizeof g_hyph.prefix_bits);
}

inline uint32_t prefix_bit(uint32_t hash) { return hash >> (32 - kPrefixBitsLog); }

inline bool may_begin_pattern(uint32_t hash) {
  uint32_t bit = prefix_bit(hash);
  return (g_hyph.prefix_bits[bit / 64] >> (bit % 64)) & 1;
}

inline uint32_t fnv_add(uint32_t hash, const char* bytes, size_t length) {
  for (size_t i = 0; i < length; i++) {
    hash ^= static_cast<uint8_t>(bytes[i]);
    hash *= kFnvPrime;
  }
  return hash;
}

const HyphPattern* hyph_find(uint32_t hash, const char* letters, size_t length) {
  uint32_t index = hash & kSlotMask;
  while (true) {
    const HyphSlot& slot = g_hyph.slots[index];
    if (!slot.pattern) return nullptr;
    if (slot.hash == hash) {
      const HyphPattern& p = g_hyph.patterns[slot.pattern - 1];
      if (p.letter_len == length && std::memcmp(p.letters, letters, length) == 0) return &p;
    }
    index = (index + 1) & kSlotMask;
  }
}

// One line of the list: letters with digit values between them.
void hyph_add_line(const char* line, size_t length) {
  char letters[kHyphMaxLetters + 1];
  uint8_t digits[kHyphMaxLetters + 1] = {};
  size_t letter_len = 0;
  int chars = 0;
  for (size_t i = 0; i < length; i++) {
    unsigned char byte = static_cast<unsigned char>(line[i]);
    if (byte >= '0' && byte <= '9') {
      if (chars < kHyphMaxLetters) digits[chars] = static_cast<uint8_t>(byte - '0');
    } else if (byte == ' ') {
      return;
    } else {
      if (letter_len >= static_cast<size_t>(kHyphMaxLetters)) return;
      letters[letter_len++] = static_cast<char>(byte);
      if ((byte & 0xC0) != 0x80) chars++;
    }
  }
  if (letter_len == 0) return;
  size_t need = static_cast<size_t>(chars) + 1;
  if (g_hyph.digit_used + need > g_hyph.digit_capacity - 1) return;
  if (g_hyph.letter_used + letter_len + 1 > g_hyph.letter_capacity) return;
  // Keep one slot empty so that a probe always ends.
  if (g_hyph.pattern_count >= kHyphTableSlots - 1) return;

  uint8_t* stored_digits = g_hyph.digit_buffer.get() + g_hyph.digit_used;
  std::memcpy(stored_digits, digits, need);
  g_hyph.digit_used += need;

  uint32_t letters_hash = fnv_add(kFnvBasis, letters, letter_len);
  uint32_t index = letters_hash & kSlotMask;
  while (g_hyph.slots[index].pattern) index = (index + 1) & kSlotMask;
  char* copy = g_hyph.letter_buffer.get() + g_hyph.letter_used;
  g_hyph.letter_used += letter_len + 1;
  std::memcpy(copy, letters, letter_len);
  copy[letter_len] = '\0';
  g_hyph.patterns[g_hyph.pattern_count] = HyphPattern{copy, static_cast<uint8_t>(letter_len), stored_digits};
  g_hyph.slots[index] = HyphSlot{letters_hash, static_cast<uint32_t>(g_hyph.pattern_count + 1)};
  uint32_t hash = kFnvBasis;
  for (size_t i = 0; i < letter_len; i++) {
    hash = fnv_add(hash, letters + i, 1);
    uint32_t bit = prefix_bit(hash);
    g_hyph.prefix_bits[bit / 64] |= uint64_t{1} << (bit % 64);
  }
  g_hyph.pattern_count++;
  if (static_cast<int>(letter_len) > g_hyph.longest_letters) g_hyph.longest_letters = static_cast<int>(letter_len);
}

int hyph_language_of(const char* code) {
  if (!code || !code[0] || !code[1]) return kHyphNone;
  char a = code[0] | 0x20, b = code[1] | 0x20;
  if (a == 'f' && b == 'i') return kHyphFinnish;
  if (a == 'e' && b == 'n') return kHyphEnglish;
  return kHyphNone;
}

inline bool ascii_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

int hyph_load_list(int language, const char* text, size_t length) {
  g_hyph.generation++;
  g_hyph.language = language;
  hyph_clear_table();
  size_t capacity = length * 2 + 16;
  g_hyph.digit_buffer.reset(new (std::nothrow) uint8_t[capacity]);
  // A line's letters and their NUL never take more than the line and its LF.
  g_hyph.letter_buffer.reset(new (std::nothrow) char[length + 16]);
  if (!g_hyph.digit_buffer || !g_hyph.letter_buffer) {
    g_hyph.digit_buffer.reset();
    g_hyph.letter_buffer.reset();
    g_hyph.language = kHyphNone;
    return kHyphNone;
  }
  g_hyph.digit_capacity = capacity;
  g_hyph.letter_capacity = length + 16;

  size_t start = 0;
  while (start < length) {
    const char* lf = static_cast<const char*>(std::memchr(text + start, '\n', length - start));
    size_t end = lf ? static_cast<size_t>(lf - text) : length;
    size_t line_end = end;
    if (line_end > start && text[line_end - 1] == '\r') line_end--;
    if (line_end > start) hyph_add_line(text + start, line_end - start);
    start = end + 1;
  }
  return g_hyph.language;
}

int hyph_load_patterns(const char* language_code) {
  int language = hyph_language_of(language_code);
  if (language == kHyphNone) {
    if (g_hyph.language != kHyphNone) g_hyph.generation++;
    g_hyph.language = kHyphNone;
    return kHyphNone;
  }
  if (language == g_hyph.language) return language;
  size_t length = 0;
  const unsigned char* text =
      embedded_find(language == kHyphEnglish ? "hyph/hyph-en-us.pat.txt" : "hyph/hyph-fi.pat.txt", &length);
  if (!text) {
    g_hyph.generation++;
    g_hyph.language = kHyphNone;
    return kHyphNone;
  }
  return hyph_load_list(language, reinterpret_cast<const char*>(text), length);
}

int hyph_pattern_count() { return g_hyph.pattern_count; }

uint64_t hyph_generation() { return g_hyph.generation; }

int hyph_break_points(const char* word, uint32_t* offsets, int max) {
  if (g_hyph.language == kHyphNone || !word || max <= 0) return 0;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(word);
  size_t k = 0;
  while (s[k] && s[k] < 0x80 && !ascii_letter(s[k])) k++;

  // The dotted working word: '.' letters '.', with each character's start.
  char work[kHyphMaxWordBytes + 4];
  uint16_t char_start[kHyphMaxWordChars + 3];
  uint32_t letter_offset[kHyphMaxWordChars];
  size_t work_len = 1;
  int n = 0;
  work[0] = '.';
  while (s[k] && n < kHyphMaxWordChars && work_len - 1 < static_cast<size_t>(kHyphMaxWordBytes)) {
    unsigned char c = s[k];
    char_start[n + 1] = static_cast<uint16_t>(work_len);
    letter_offset[n] = static_cast<uint32_t>(k);
    if (c < 0x80) {
      if (!ascii_letter(c)) break;
      work[work_len++] = static_cast<char>(c | 0x20);
      k += 1;
    } else if (c == 0xC3) {
      unsigned char c2 = s[k + 1];
      // Ä Å Ö fold to ä å ö; those three are the only non-ASCII letters taken.
      if (c2 == 0x84 || c2 == 0x85 || c2 == 0x96) c2 = static_cast<unsigned char>(c2 + 0x20);
      else if (c2 != 0xA4 && c2 != 0xA5 && c2 != 0xB6) break;
      work[work_len++] = static_cast<char>(0xC3);
      work[work_len++] = static_cast<char>(c2);
      k += 2;
    } else {
      break;
    }
    n++;
  }
  if (n < 5) return 0;
  char_start[0] = 0;
  char_start[n + 1] = static_cast<uint16_t>(work_len);
  work[work_len++] = '.';
  char_start[n + 2] = static_cast<uint16_t>(work_len);

  uint8_t value[kHyphMaxWordChars + 3] = {};
  int total = n + 2;  // characters of the dotted word
  size_t longest = static_cast<size_t>(g_hyph.longest_letters);
  if (longest > static_cast<size_t>(kHyphMaxSubstring - 1)) longest = kHyphMaxSubstring - 1;
  for (int i = 0; i < total; i++) {
    uint32_t hash = kFnvBasis;
    for (int j = i + 1; j <= total; j++) {
      size_t from = char_start[i];
      size_t bytes = char_start[j] - from;
      if (bytes > longest) break;
      hash = fnv_add(hash, work + char_start[j - 1], char_start[j] - char_start[j - 1]);
      if (!may_begin_pattern(hash)) break;
      const HyphPattern* slot = hyph_find(hash, work + from, bytes);
      if (!slot) continue;
      for (int d = 0; d <= j - i; d++) {
        if (slot->digits[d] > value[i + d]) value[i + d] = slot->digits[d];
      }
    }
  }

  int right = g_hyph.language == kHyphFinnish ? 2 : 3;
  int count = 0;
  for (int p = 2; p <= n - right && count < max; p++) {
    if (value[p + 1] & 1) offsets[count++] = letter_offset[p];
  }
  return count;
}
