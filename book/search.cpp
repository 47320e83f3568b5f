// Phrase search. Terms match inside words ("man" finds "Mannheim"), so a
// search needs no knowledge of word forms; the price is a substring test per
// word, done with ASCII case folding only (as every text comparison here).
#include "book/search.h"

#include <cstring>
#include <string_view>

#include "book/book.h"

namespace {

char fold(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// term is already folded.
bool contains_folded(const char* word, std::string_view term) {
  if (term.empty()) return true;
  char first = term[0];
  for (const char* p = word; *p; ++p) {
    if (fold(*p) != first) continue;
    size_t k = 1;
    while (k < term.size() && p[k] && fold(p[k]) == term[k]) ++k;
    if (k == term.size()) return true;
    if (!p[k]) return false;  // the rest of the word is shorter than the term
  }
  return false;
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
  uint32_t found = 0;
  for (uint64_t s = 0; s <= count - uint64_t(n) && found < max_hits; ++s) {
    // A phrase starts on a text word; starting on an image before it would
    // report the same place twice.
    if (words[s].style == kWordImage) continue;
    uint64_t w = s;
    int t = 0;
    for (; t < n; ++t, ++w) {
      while (w < count && words[w].style == kWordImage) ++w;
      if (w >= count || !contains_folded(words[w].text, terms[t])) break;
    }
    if (t == n) hits[found++] = s;
  }
  return found;
}
