// Rectangle notes: any bytes give either a valid rectangle or all zeros,
// and parsing reads nothing beyond the given length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "book/highlight_rect.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<char[]> note(new char[size ? size : 1]);  // no NUL after it
  if (size) std::memcpy(note.get(), data, size);
  HighlightRect r;
  highlight_rect_parse(&r, note.get(), size);
  if (r.valid > 1) std::abort();
  if (!r.valid && (r.x0 || r.y0 || r.x1 || r.y1)) std::abort();
  if (r.valid && (size < 2 || std::memchr(note.get(), '|', size) == nullptr)) std::abort();
  return 0;
}
