// The trie is first made with a node per letter prefix and a sorted map of
// children, then laid into the double array breadth first: each node's
// children get the lowest base at which all their slots are free.
#include "reader/hyph_trie.h"

#include <cstring>
#include <map>

#include "reader/hyphen.h"

namespace {

struct BuildNode {
  std::map<uint8_t, uint32_t> children;
  int32_t pattern = -1;  // index in the digit lists, or -1
};

}  // namespace

HyphTrie HyphTrieData::view() const {
  return HyphTrie{code.data(),   base.data(), check.data(), digits_at.data(), digits.data(),
                  static_cast<uint32_t>(base.size()), pattern_count, longest};
}

namespace {

// The pattern lists as a tree of letter prefixes.
struct PatternTree {
  std::vector<BuildNode> nodes = std::vector<BuildNode>(1);
  std::vector<std::vector<uint8_t>> values;  // per stored pattern
  int stored = 0;
  int longest = 0;
};

// One line of a list: its letters and the digits between them; false for a
// line that is no pattern (empty, a space in it, too long).
bool parse_pattern(const char* line, size_t line_length, uint8_t* letters, size_t* letter_len, uint8_t* digits,
                   int* chars) {
  *letter_len = 0;
  *chars = 0;
  for (size_t i = 0; i < line_length; i++) {
    unsigned char byte = static_cast<unsigned char>(line[i]);
    if (byte >= '0' && byte <= '9') {
      if (*chars < kHyphMaxLetters) digits[*chars] = static_cast<uint8_t>(byte - '0');
    } else if (byte == ' ' || *letter_len >= static_cast<size_t>(kHyphMaxLetters)) {
      return false;
    } else {
      letters[(*letter_len)++] = byte;
      if ((byte & 0xC0) != 0x80) (*chars)++;
    }
  }
  return *letter_len != 0;
}

void read_patterns(const char* text, size_t length, PatternTree* tree) {
  std::vector<BuildNode>& nodes = tree->nodes;
  size_t start = 0;
  while (start < length) {
    const char* lf = static_cast<const char*>(std::memchr(text + start, '\n', length - start));
    size_t end = lf ? static_cast<size_t>(lf - text) : length;
    size_t line_end = end;
    if (line_end > start && text[line_end - 1] == '\r') line_end--;
    const char* line = text + start;
    size_t line_length = line_end - start;
    start = end + 1;

    uint8_t letters[kHyphMaxLetters];
    uint8_t digits[kHyphMaxLetters + 1] = {};
    size_t letter_len = 0;
    int chars = 0;
    if (!parse_pattern(line, line_length, letters, &letter_len, digits, &chars)) continue;
    // The limit of the table the lists were once kept in.
    if (tree->stored >= kHyphTableSlots - 1) continue;
    tree->stored++;
    if (static_cast<int>(letter_len) > tree->longest) tree->longest = static_cast<int>(letter_len);

    uint32_t node = 0;
    for (size_t i = 0; i < letter_len; i++) {
      auto found = nodes[node].children.find(letters[i]);
      if (found != nodes[node].children.end()) {
        node = found->second;
      } else {
        uint32_t child = static_cast<uint32_t>(nodes.size());
        nodes[node].children.emplace(letters[i], child);
        nodes.emplace_back();
        node = child;
      }
    }
    if (nodes[node].pattern >= 0) continue;  // the first line with these letters stands
    nodes[node].pattern = static_cast<int32_t>(tree->values.size());
    tree->values.emplace_back(digits, digits + chars + 1);
  }
}

// Number the bytes that occur, in byte order; the count of them.
uint32_t number_bytes(const PatternTree& tree, HyphTrieData* out) {
  out->code.assign(256, 0);
  for (const BuildNode& n : tree.nodes)
    for (const auto& entry : n.children) out->code[entry.first] = 1;
  uint32_t alphabet = 0;
  for (int byte = 0; byte < 256; byte++)
    if (out->code[byte]) out->code[byte] = static_cast<uint8_t>(++alphabet);
  return alphabet;
}

// Lay the tree into the double array breadth first from the root in slot 0;
// the nodes in the order laid, and each node's slot.
void lay_out(const PatternTree& tree, uint32_t alphabet, HyphTrieData* out, std::vector<uint32_t>* queue,
             std::vector<uint32_t>* slot_of) {
  const std::vector<BuildNode>& nodes = tree.nodes;
  slot_of->assign(nodes.size(), 0);
  std::vector<bool> used(1 + alphabet + 1, false);
  std::vector<uint32_t> base(used.size(), 0);
  used[0] = true;
  queue->assign(1, 0);
  uint32_t first_free = 1;  // no free slot below it
  for (size_t q = 0; q < queue->size(); q++) {
    const BuildNode& n = nodes[(*queue)[q]];
    if (n.children.empty()) continue;
    while (first_free < used.size() && used[first_free]) first_free++;
    const uint32_t lowest = out->code[n.children.begin()->first];
    uint32_t b = first_free > lowest ? first_free - lowest : 0;
    for (;; b++) {
      bool fits = true;
      for (const auto& entry : n.children) {
        uint32_t slot = b + out->code[entry.first];
        if (slot < used.size() && used[slot]) {
          fits = false;
          break;
        }
      }
      if (fits) break;
    }
    // Room for every code of the alphabet past the largest base.
    if (b + alphabet + 1 > used.size()) {
      used.resize(b + alphabet + 1, false);
      base.resize(used.size(), 0);
    }
    base[(*slot_of)[(*queue)[q]]] = b;
    for (const auto& entry : n.children) {
      uint32_t slot = b + out->code[entry.first];
      used[slot] = true;
      (*slot_of)[entry.second] = slot;
      queue->push_back(entry.second);
    }
  }
  out->base = std::move(base);
}

}  // namespace

void hyph_trie_build(const char* text, size_t length, HyphTrieData* out) {
  PatternTree tree;
  read_patterns(text, length, &tree);
  uint32_t alphabet = number_bytes(tree, out);
  std::vector<uint32_t> queue, slot_of;
  lay_out(tree, alphabet, out, &queue, &slot_of);
  const size_t slots = out->base.size();
  out->check.assign(slots, kHyphNoNode);
  out->digits_at.assign(slots, 0);
  out->digits.clear();
  for (uint32_t node : queue) {
    const uint32_t slot = slot_of[node];
    for (const auto& entry : tree.nodes[node].children) out->check[slot_of[entry.second]] = slot;
    int32_t p = tree.nodes[node].pattern;
    if (p < 0) continue;
    out->digits_at[slot] = static_cast<uint32_t>(out->digits.size() + 1);
    out->digits.insert(out->digits.end(), tree.values[p].begin(), tree.values[p].end());
  }
  out->pattern_count = tree.stored;
  out->longest = tree.longest;
}
