// The free-title catalogue over arbitrary text: every row kept has a title
// of 1 to 200 bytes, an allowed URL of at most 1000 bytes, fields inside
// the text and without line breaks, and there are at most 3000.
#include <cstddef>
#include <cstdint>
#include <string>

#include "store/catalog.h"
#include "store/download.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  uint64_t rows = catalog_parse(text, size);
  if (rows > kCatalogMaxRows || rows != catalog_row_count()) __builtin_trap();
  for (uint64_t i = 0; i < rows; i++) {
    const CatalogRow& r = catalog_row(i);
    for (std::string_view field : {r.source, r.kind, r.title, r.author, r.format, r.url}) {
      if (field.data() < text || field.data() + field.size() > text + size) __builtin_trap();
      if (field.find('\n') != std::string_view::npos || field.find('\r') != std::string_view::npos) __builtin_trap();
    }
    if (r.title.empty() || r.title.size() > kCatalogTitleMax || r.url.size() > kCatalogUrlMax) __builtin_trap();
    std::string url(r.url);
    if (!download_url_allowed(url.c_str())) __builtin_trap();
    char size_text[kCatalogSizeTextSize];
    catalog_size_text(r.bytes, size_text);
  }
  return 0;
}
