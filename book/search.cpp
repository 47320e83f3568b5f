// Phrase search. Terms match inside words ("man" finds "Mannheim"), so a
// search needs no knowledge of word forms; the price is a substring test per
// word, done with ASCII case folding only (as every text comparison here).
#include "book/search.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "book/book.h"

namespace {

char fold(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Every byte folded, so the scan below costs one load a byte and no branch
// on the letter range.
struct FoldTable {
  unsigned char to[256];
  constexpr FoldTable() : to() {
    for (int c = 0; c < 256; ++c) to[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
};
constexpr FoldTable kFold;

// term is already folded.
bool contains_folded(const char* word, std::string_view term) {
  if (term.empty()) return true;
  const unsigned char first = static_cast<unsigned char>(term[0]);
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(word); *p; ++p) {
    if (kFold.to[*p] != first) continue;
    size_t k = 1;
    while (k < term.size() && p[k] && kFold.to[p[k]] == static_cast<unsigned char>(term[k])) ++k;
    if (k == term.size()) return true;
    if (!p[k]) return false;  // the rest of the word is shorter than the term
  }
  return false;
}

// The open book's word texts folded and joined, each ended by a NUL (image
// words as empty texts), with where each word starts: built by the first
// search of a word stream and kept while the stream stays the same, so a
// search is one fast scan of the whole text for its first term instead of a
// test per word. A term holds no NUL, so no match spans two words.
struct FoldedBook {
  uint64_t generation = ~0ull;
  uint64_t count = 0;
  std::string text;
  std::vector<uint64_t> starts;  // count + 1 entries: the last is the text's length
};
FoldedBook g_folded;

const FoldedBook& folded_book() {
  const uint64_t count = book_word_count();
  if (g_folded.generation == book_generation() && g_folded.count == count) return g_folded;
  const Word* words = book_words();
  g_folded.starts.resize(count + 1);
  uint64_t* const starts = g_folded.starts.data();
  size_t total = 0;
  for (uint64_t k = 0; k < count; ++k) {
    starts[k] = total;
    total += (words[k].style == kWordImage ? 0 : std::strlen(words[k].text)) + 1;
  }
  starts[count] = total;
  g_folded.text.resize(total);
  char* const base = g_folded.text.data();
  // Word texts are stored one after another, each with its NUL, so most of
  // the book is a few long runs: each is folded in one loop the compiler
  // widens, instead of a loop a word.
  uint64_t k = 0;
  while (k < count) {
    const char* first = words[k].style == kWordImage ? "" : words[k].text;
    uint64_t end = k + 1;
    if (words[k].style != kWordImage) {
      const uintptr_t at = reinterpret_cast<uintptr_t>(first);
      while (end < count && words[end].style != kWordImage &&
             reinterpret_cast<uintptr_t>(words[end].text) == at + (starts[end] - starts[k]))
        ++end;
    }
    const unsigned char* in = reinterpret_cast<const unsigned char*>(first);
    unsigned char* out = reinterpret_cast<unsigned char*>(base + starts[k]);
    const size_t n = starts[end] - starts[k];
    for (size_t i = 0; i < n; ++i) {
      const unsigned char c = in[i];
      out[i] = static_cast<unsigned char>(c + (static_cast<unsigned char>(c - 'A') < 26 ? 32 : 0));
    }
    k = end;
  }
  g_folded.generation = book_generation();
  g_folded.count = count;
  return g_folded;
}

}  // namespace

uint32_t book_search_words(const char* query, uint64_t* hits, uint32_t max_hits) {
  if (!query || !*query || max_hits == 0 || !hits) return 0;
  char copy[kSearchQueryMax + 1];
  book_copy_text(copy, sizeof copy, query, std::strlen(query));
  for (char* p = copy; *p; ++p) *p = fold(*p);

  std::string_view terms[kSearchTermsMax];
  int n = 0;
  std::string_view rest(copy);
  while (!rest.empty() && n < kSearchTermsMax) {
    size_t start = rest.find_first_not_of(" \t");
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    size_t end = rest.find_first_of(" \t");
    terms[n++] = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
  }
  if (n == 0) return 0;

  const Word* words = book_words();
  uint64_t count = book_word_count();
  if (count < uint64_t(n)) return 0;
  const FoldedBook& folded = folded_book();
  const char* text = folded.text.data();
  const size_t length = folded.text.size();
  uint32_t found = 0;
  size_t pos = 0;
  uint64_t s = 0;
  while (found < max_hits && pos < length) {
    const void* at = memmem(text + pos, length - pos, terms[0].data(), terms[0].size());
    if (!at) break;
    size_t offset = static_cast<size_t>(static_cast<const char*>(at) - text);
    // The word the first term lies in: the last one starting at or before it.
    s = static_cast<uint64_t>(std::upper_bound(folded.starts.begin() + s, folded.starts.end() - 1, offset) -
                              folded.starts.begin()) - 1;
    pos = folded.starts[s + 1];  // one hit a word
    if (s > count - uint64_t(n)) break;
    // A phrase starts on a text word (an image has no text to hold the term);
    // the other terms must follow in the next text words.
    uint64_t w = s + 1;
    int t = 1;
    for (; t < n; ++t, ++w) {
      while (w < count && words[w].style == kWordImage) ++w;
      if (w >= count || !contains_folded(words[w].text, terms[t])) break;
    }
    if (t == n) hits[found++] = s;
  }
  return found;
}
