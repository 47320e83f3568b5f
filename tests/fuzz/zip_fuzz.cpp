// The ZIP reader over arbitrary bytes: open, then extract and head-read
// every entry the directory names.
#include <cstdint>
#include <cstddef>
#include <string>
#include <vector>

#include "book/book.h"
#include "book/zip.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  book_set_error_echo(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BookZip zip;
  if (!book_zip_open_memory(&zip, data, size)) return 0;
  std::vector<std::string> names;
  for (const auto& entry : zip.index) names.emplace_back(entry.first);
  static uint8_t head[kZipHeadBufferSize];
  for (const std::string& name : names) {
    ZipBytes bytes = book_zip_extract(zip, name);
    if (bytes && bytes.c_str()[bytes.size] != 0) __builtin_trap();
    size_t n = zip_inflate_head(zip, name, head, 64);
    if (n > kZipHeadBufferSize) __builtin_trap();
  }
  return 0;
}
