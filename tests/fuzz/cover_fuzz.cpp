// Covers from any bytes: a cover cache file of any length and content, an
// EPUB whose cover is drawn and cached, and a package document whose cover
// entry is chosen. The first byte picks which. No crash; a cache file of the
// wrong length is never shown; an entry name NUL-terminated within its 4096
// bytes; a second read of a freshly cached cover gives the same pixels.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "book/cover.h"
#include "library/cover.h"
#include "book/scan.h"
#include "fuzz_data_folder.h"
#include "platform/paths.h"

namespace {

constexpr const char* kBook = "/mnt/us/documents/Cover Book.epub";
constexpr uint32_t kTileW = 90;
constexpr uint32_t kTileH = 126;

void remove_file(const char* device_path) {
  char host[kMappedPathMax];
  std::remove(fs_map_path(device_path, host, sizeof host));
}

void check_cache_file(const uint8_t* data, size_t size) {
  char cache[kMappedPathMax];
  if (!cover_file_path(kBook, std::strlen(kBook), cache, sizeof cache)) std::abort();
  fuzz_write_file(cache, data, size);
  remove_file(kBook);
  cover_memory_reset();
  static uint8_t pixels[kTileW * kTileH];
  uint64_t got = 0;
  int32_t r = cover_get(kBook, std::strlen(kBook), kKindEpub, kTileW, kTileH, pixels, &got, false);
  if (size != kCoverBytes && r == 1) std::abort();  // a cut or long file is no cover
  if (r == 1 && got != kTileW * kTileH) std::abort();
}

void check_epub(const uint8_t* data, size_t size) {
  char cache[kMappedPathMax];
  if (!cover_file_path(kBook, std::strlen(kBook), cache, sizeof cache)) std::abort();
  remove_file(cache);
  fuzz_write_file(kBook, data, size);
  cover_memory_reset();
  static uint8_t first[kTileW * kTileH], second[kTileW * kTileH];
  uint64_t got = 0;
  int32_t r = cover_get(kBook, std::strlen(kBook), kKindEpub, kTileW, kTileH, first, &got, true);
  if (r == 1) {
    cover_memory_reset();  // from the cache file this time
    if (cover_get(kBook, std::strlen(kBook), kKindEpub, kTileW, kTileH, second, &got, false) != 1) std::abort();
    if (std::memcmp(first, second, sizeof first) != 0) std::abort();
  }
}

void check_package(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);  // NUL-terminated copy
  static char out[4096];
  std::memset(out, 'x', sizeof out);
  if (epub_cover_entry(text.c_str(), "OEBPS/content.opf", out) && strnlen(out, sizeof out) >= sizeof out)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_data_folder_make();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  switch (data[0] % 3) {
    case 0:
      check_cache_file(data + 1, size - 1);
      break;
    case 1:
      check_epub(data + 1, size - 1);
      break;
    default:
      check_package(data + 1, size - 1);
      break;
  }
  return 0;
}
