// The patterns of the language in force are a trie of their letters' bytes
// (reader/hyph_trie.h): the carried lists' tries are constant tables made
// when the program is built, so switching to a language reads nothing and
// allocates nothing; a list given at run time is made into a trie of its
// own. A word is lower-cased into a fixed buffer and wrapped in dots; from
// each of its characters the trie is walked byte by byte, and every pattern
// met at a character boundary raises the values under it. The largest
// value at each position wins, and odd positions are break points. A walk
// ends where no pattern goes on, so a start is seldom followed for more
// than a few letters.
#include "reader/hyphen.h"

#include <cstring>

#include "reader/hyph_trie.h"

namespace {

struct HyphState {
  int language = kHyphNone;  // in force; 0 switches hyphenation off
  HyphTrie trie{};           // of the language in force
  HyphTrieData own;          // a list given at run time
  uint64_t generation = 1;
};

HyphState g_hyph;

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
  hyph_trie_build(text, length, &g_hyph.own);
  g_hyph.trie = g_hyph.own.view();
  g_hyph.language = language;
  return language;
}

int hyph_load_patterns(const char* language_code) {
  int language = hyph_language_of(language_code);
  if (language == kHyphNone) {
    if (g_hyph.language != kHyphNone) g_hyph.generation++;
    g_hyph.language = kHyphNone;
    return kHyphNone;
  }
  if (language == g_hyph.language) return language;
  g_hyph.generation++;
  const HyphTrie* built_in = hyph_builtin_trie(language);
  if (!built_in) {
    g_hyph.language = kHyphNone;
    return kHyphNone;
  }
  g_hyph.trie = *built_in;
  g_hyph.language = language;
  return language;
}

int hyph_pattern_count() { return g_hyph.trie.pattern_count; }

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
  const int total = n + 2;  // characters of the dotted word
  // The tables in locals: the values are bytes, which may alias anything,
  // and each store to them would otherwise reload the tables' addresses.
  const uint8_t* const code = g_hyph.trie.code;
  const uint32_t* const base = g_hyph.trie.base;
  const uint32_t* const check = g_hyph.trie.check;
  const uint32_t* const digits_at = g_hyph.trie.digits_at;
  const uint8_t* const digits = g_hyph.trie.digits;
  size_t longest = static_cast<size_t>(g_hyph.trie.longest);
  if (longest > static_cast<size_t>(kHyphMaxSubstring - 1)) longest = kHyphMaxSubstring - 1;
  for (int i = 0; i < total; i++) {
    const size_t from = char_start[i];
    size_t last = char_start[total];  // no byte at or past it is walked
    if (last - from > longest) last = from + longest;
    uint32_t node = 0;  // the root; no node's child, so also "none"
    int j = i + 1;      // the character boundary ahead
    for (size_t b = from; b < last; b++) {
      const uint32_t k = code[static_cast<uint8_t>(work[b])];
      if (!k) break;
      const uint32_t slot = base[node] + k;
      if (check[slot] != node) break;
      node = slot;
      if (b + 1 != char_start[j]) continue;
      if (const uint32_t at = digits_at[node]) {
        for (int d = 0; d <= j - i; d++) {
          if (digits[at - 1 + d] > value[i + d]) value[i + d] = digits[at - 1 + d];
        }
      }
      j++;
    }
  }

  int right = g_hyph.language == kHyphFinnish ? 2 : 3;
  int count = 0;
  for (int p = 2; p <= n - right && count < max; p++) {
    if (value[p + 1] & 1) offsets[count++] = letter_offset[p];
  }
  return count;
}
