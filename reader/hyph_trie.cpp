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

void hyph_trie_build(const char* text, size_t length, HyphTrieData* out) {
  std::vector<BuildNode> nodes(1);
  std::vector<std::vector<uint8_t>> values;  // per stored pattern
  int stored = 0, longest = 0;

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
    bool skip = false;
    for (size_t i = 0; i < line_length && !skip; i++) {
      unsigned char byte = static_cast<unsigned char>(line[i]);
      if (byte >= '0' && byte <= '9') {
        if (chars < kHyphMaxLetters) digits[chars] = static_cast<uint8_t>(byte - '0');
      } else if (byte == ' ' || letter_len >= static_cast<size_t>(kHyphMaxLetters)) {
        skip = true;
      } else {
        letters[letter_len++] = byte;
        if ((byte & 0xC0) != 0x80) chars++;
      }
    }
    if (skip || letter_len == 0) continue;
    // The limit of the table the lists were once kept in.
    if (stored >= kHyphTableSlots - 1) continue;
    stored++;
    if (static_cast<int>(letter_len) > longest) longest = static_cast<int>(letter_len);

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
    nodes[node].pattern = static_cast<int32_t>(values.size());
    values.emplace_back(digits, digits + chars + 1);
  }

  // Number the bytes that occur, in byte order.
  out->code.assign(256, 0);
  for (const BuildNode& n : nodes)
    for (const auto& entry : n.children) out->code[entry.first] = 1;
  uint32_t alphabet = 0;
  for (int byte = 0; byte < 256; byte++)
    if (out->code[byte]) out->code[byte] = static_cast<uint8_t>(++alphabet);

  // Breadth first from the root in slot 0.
  std::vector<uint32_t> slot_of(nodes.size(), 0);
  std::vector<bool> used(1 + alphabet + 1, false);
  std::vector<uint32_t> base(used.size(), 0);
  used[0] = true;
  std::vector<uint32_t> queue(1, 0);
  uint32_t first_free = 1;  // no free slot below it
  for (size_t q = 0; q < queue.size(); q++) {
    const BuildNode& n = nodes[queue[q]];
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
    base[slot_of[queue[q]]] = b;
    for (const auto& entry : n.children) {
      uint32_t slot = b + out->code[entry.first];
      used[slot] = true;
      slot_of[entry.second] = slot;
      queue.push_back(entry.second);
    }
  }
  out->base = std::move(base);
  out->check.assign(used.size(), kHyphNoNode);
  out->digits_at.assign(used.size(), 0);
  out->digits.clear();
  for (uint32_t node : queue) {
    const uint32_t slot = slot_of[node];
    for (const auto& entry : nodes[node].children) out->check[slot_of[entry.second]] = slot;
    int32_t p = nodes[node].pattern;
    if (p < 0) continue;
    out->digits_at[slot] = static_cast<uint32_t>(out->digits.size() + 1);
    out->digits.insert(out->digits.end(), values[p].begin(), values[p].end());
  }
  out->pattern_count = stored;
  out->longest = longest;
}
