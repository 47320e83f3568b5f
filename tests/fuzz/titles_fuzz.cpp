// What the library scan reads from a Kindle or FB2 file before any
// conversion, and the unwrapping of a zipped FB2 ("name.fb2.zip") through
// the whole conversion. The first byte picks the kind the rest is named as.
// No crash, no hang; title and author NUL-terminated within their fields and
// without a broken UTF-8 sequence.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "book/convert/convert.h"
#include "book/convert/converted_book.h"
#include "book/convert/fb2.h"
#include "fuzz_data_folder.h"
#include "platform/paths.h"

namespace {

constexpr size_t kTitleCap = 512;
constexpr size_t kAuthorCap = 256;

bool valid_utf8(const char* s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  while (*p) {
    int extra = *p < 0x80 ? 0 : (*p >> 5) == 6 ? 1 : (*p >> 4) == 14 ? 2 : (*p >> 3) == 30 ? 3 : -1;
    if (extra < 0) return false;
    p++;
    for (int i = 0; i < extra; i++, p++) {
      if ((*p & 0xC0) != 0x80) return false;
    }
  }
  return true;
}

void check_title_author(const char* path) {
  static char title[kTitleCap], author[kAuthorCap];
  std::memset(title, 'x', sizeof title);
  std::memset(author, 'x', sizeof author);
  convert_read_title_author(path, title, sizeof title, author, sizeof author);
  if (strnlen(title, sizeof title) >= sizeof title || strnlen(author, sizeof author) >= sizeof author) std::abort();
  if (!valid_utf8(title) || !valid_utf8(author)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_data_folder_make();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const char* const kNames[] = {"book.fb2", "book.mobi", "book.azw3", "book.prc", "book.fb2.zip"};
  const char* name = kNames[data[0] % 5];
  std::string device = std::string("/mnt/us/documents/") + name;
  fuzz_write_file(device.c_str(), data + 1, size - 1);
  check_title_author(device.c_str());
  if (fb2_is_zipped(name)) {
    ConvertedBook book;
    fb2_convert(device.c_str(), &book);
  }
  std::remove((fuzz_data_root() + "/documents/" + name).c_str());
  return 0;
}
