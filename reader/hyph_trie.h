// A pattern list as a trie of its letters' bytes, the form hyphenation reads.
// The lists the program carries are made into tries when the program is
// built (tools/hyph_trie_gen.cpp writes them as constant tables); a list
// given at run time is made into one by the same code. The trie is a double
// array: the bytes that occur in the patterns are numbered from 1 (code),
// and the child of the node in slot s for a byte with code k is the slot
// base[s] + k if check of that slot is s. The root is slot 0, which is no
// node's child; slots without a node have a check of kHyphNoNode.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint32_t kHyphNoNode = UINT32_MAX;

struct HyphTrie {
  const uint8_t* code;        // 256 entries: the byte's number, or 0 when no pattern has it
  const uint32_t* base;       // per slot
  const uint32_t* check;      // per slot: the parent's slot, or kHyphNoNode
  const uint32_t* digits_at;  // per slot: 1 + where its pattern's values start in digits, or 0
  const uint8_t* digits;      // per pattern, one value per character of its letters and one more
  uint32_t slot_count;        // every base[s] + code stays below it
  int pattern_count;          // lines stored, as the list counts them
  int longest;                // bytes of the longest stored pattern's letters
};

// A trie made from a list, owning its tables.
struct HyphTrieData {
  std::vector<uint8_t> code;
  std::vector<uint32_t> base;
  std::vector<uint32_t> check;
  std::vector<uint32_t> digits_at;
  std::vector<uint8_t> digits;
  int pattern_count = 0;
  int longest = 0;

  HyphTrie view() const;
};

// Make the trie of a pattern list given as text: one pattern a line (LF, an
// optional CR before it), letters with digit values between them. A line
// with a space, without letters, or with more than kHyphMaxLetters bytes of
// letters is skipped; at most kHyphTableSlots - 1 lines are stored; of two
// lines with the same letters the first is the one looked up.
void hyph_trie_build(const char* text, size_t length, HyphTrieData* out);

// The tries of the carried lists, made at build time; null for a language
// without one.
const HyphTrie* hyph_builtin_trie(int language);
