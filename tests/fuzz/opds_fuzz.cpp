// OPDS feed parsing over any bytes: every line has a kind 'E' or 'C', a
// title of 1 to 511 bytes and a URL of at most 1199 bytes, neither holding
// a TAB or a line break, and the count matches the lines.
#include <cstddef>
#include <cstdint>
#include <string>

#include "store/opds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string list;
  uint64_t count = opds_parse_text(std::string_view(reinterpret_cast<const char*>(data), size), &list);
  uint64_t lines = 0;
  size_t at = 0;
  while (at < list.size()) {
    size_t end = list.find('\n', at);
    if (end == std::string::npos) __builtin_trap();
    std::string_view line(list.data() + at, end - at);
    size_t first = line.find('\t');
    size_t second = line.find('\t', first + 1);
    if (first != 1 || (line[0] != 'E' && line[0] != 'C') || second == std::string_view::npos) __builtin_trap();
    std::string_view title = line.substr(2, second - 2);
    std::string_view url = line.substr(second + 1);
    if (title.empty() || title.size() > kOpdsTitleMax || url.empty() || url.size() > kOpdsUrlMax) __builtin_trap();
    if (url.find('\t') != std::string_view::npos || line.find('\r') != std::string_view::npos) __builtin_trap();
    lines++;
    at = end + 1;
  }
  if (lines != count || list.size() > count * kOpdsLineMax) __builtin_trap();
  return 0;
}
