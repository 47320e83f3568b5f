// Pattern lists and words of any bytes: loading and hyphenating never crash,
// and the points are increasing offsets inside the word, each at the start
// of a character. Input: one language byte, the pattern list, a NUL, the word.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "reader/hyphen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  int language = (data[0] & 1) ? kHyphFinnish : kHyphEnglish;
  std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  size_t nul = rest.find('\0');
  std::string patterns = rest.substr(0, nul);
  std::string word = nul == std::string::npos ? std::string("hyphenation") : rest.substr(nul + 1);
  word = word.c_str();  // up to its own NUL
  if (hyph_load_list(language, patterns.data(), patterns.size()) != language) std::abort();
  uint32_t points[kHyphLayoutPoints];
  int n = hyph_break_points(word.c_str(), points, kHyphLayoutPoints);
  if (n < 0 || n > kHyphLayoutPoints) std::abort();
  for (int i = 0; i < n; i++) {
    if (points[i] == 0 || points[i] >= word.size()) std::abort();
    if (i > 0 && points[i] <= points[i - 1]) std::abort();
    if ((static_cast<unsigned char>(word[points[i]]) & 0xC0) == 0x80) std::abort();
  }
  // The built-in lists on the same word.
  hyph_load_patterns(nullptr);
  hyph_load_patterns(language == kHyphFinnish ? "fi" : "en");
  n = hyph_break_points(word.c_str(), points, kHyphLayoutPoints);
  for (int i = 0; i < n; i++) {
    if (points[i] == 0 || points[i] >= word.size()) std::abort();
  }
  return 0;
}
