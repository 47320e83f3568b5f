// Notes file lines: any bytes must load without a crash, within the table
// limits, with every kept highlight covering at least one word.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "book/notes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  notes_parse(reinterpret_cast<const char*>(data), size);
  if (highlight_count() > kHighlightsMax || bookmark_count() > kBookmarksMax) std::abort();
  for (uint32_t i = 0; i < highlight_count(); ++i) {
    const Highlight& h = highlight_array()[i];
    if (h.end <= h.start || std::strlen(h.note) >= kHighlightNoteSize) std::abort();
  }
  for (uint32_t i = 0; i < bookmark_count(); ++i) {
    const Bookmark& b = bookmark_array()[i];
    if (b.kind > kBookmarkWord || std::strlen(b.label) >= kBookmarkLabelSize) std::abort();
  }
  return 0;
}
