// CBZ archives: any bytes, read as a comic, must give a page table within
// its limits and page reads that either fail or return exactly the sizes the
// directory promised; never a crash, a hang or an allocation beyond the file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "book/cbz.h"
#include "display/framebuffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!file) return 0;
  std::vector<CbzPage> pages;
  if (cbz_read_pages(file, size, &pages)) {
    for (size_t i = 0; i < pages.size(); ++i) {
      const CbzPage& p = pages[i];
      if (std::strlen(p.name) >= kCbzNameSize) std::abort();
      if (i > 0 && cbz_name_compare(pages[i - 1].name, p.name) > 0) std::abort();
      if (static_cast<uint64_t>(p.local_offset) + p.compressed_size > size) std::abort();
      if (i >= 8) continue;
      size_t length = 0;
      uint8_t* bytes = cbz_read_image(file, size, p, &length);
      if (bytes && length != p.uncompressed_size) std::abort();
      if (bytes) {
        int w = 0, h = 0;
        std::free(image_decode_grey(bytes, length, &w, &h));
      }
      std::free(bytes);
    }
  }
  std::fclose(file);
  return 0;
}
