// Contents documents: any bytes, read as a navigation document and as an
// NCX, must give rows within the table's limits and never a crash or hang.
// With no book open no target resolves, so this exercises the walk itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "book/contents.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<char[]> text(new char[size + 1]);
  if (size) std::memcpy(text.get(), data, size);
  text[size] = 0;
  for (uint32_t is_nav = 0; is_nav < 2; ++is_nav) {
    contents_from_document(text.get(), size, is_nav);
    if (contents_count() > kContentsMax) std::abort();
  }
  char out[kContentsTextSize];
  toc_text_clean(text.get(), size, out);
  if (std::strlen(out) >= kContentsTextSize) std::abort();
  return 0;
}
