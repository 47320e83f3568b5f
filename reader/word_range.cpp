// Quoting a range of words. See word_range.h.
#include "reader/word_range.h"

#include <cstring>

#include "platform/text.h"

std::string_view words_join_range(uint64_t first, uint64_t end, char* buf, size_t cap) {
  size_t used = 0;
  words_join_each(first, end, [&](const char* text, size_t length) {
    size_t n = text_utf8_cut(text, length, cap - used);
    std::memcpy(buf + used, text, n);
    used += n;
    return n == length;
  });
  return std::string_view(buf, used);
}
