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
#include "platform/paths.h"

namespace {

std::string g_root;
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
  char pattern[] = "/dev/shm/folivex-fuzz-XXXXXX";
  g_root = mkdtemp(pattern);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(g_root, ignored);
  });
  std::system(("mkdir -p '" + g_root + "/documents' '" + g_root + "/tmp'").c_str());
  fs_set_roots(g_root.c_str(), (g_root + "/tmp").c_str());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const char* const kNames[] = {"book.fb2", "book.mobi", "book.azw3", "book.prc", "book.fb2.zip"};
  const char* name = kNames[data[0] % 5];
  std::string host = g_root + "/documents/" + name;
  FILE* f = std::fopen(host.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(data + 1, 1, size - 1, f);
  std::fclose(f);
  std::string device = std::string("/mnt/us/documents/") + name;
  check_title_author(device.c_str());
  if (fb2_is_zipped(name)) {
    ConvertedBook book;
    fb2_convert(device.c_str(), &book);
  }
  std::remove(host.c_str());
  return 0;
}
