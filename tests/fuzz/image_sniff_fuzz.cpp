// Image headers: any bytes give a positive size or none, never a read past
// the bytes given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "book/images.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that a read past the end is caught.
  std::unique_ptr<uint8_t[]> copy(new uint8_t[size ? size : 1]);
  if (size) std::memcpy(copy.get(), data, size);
  int32_t w = 0, h = 0;
  if (image_size_sniff(copy.get(), size, &w, &h) && (w <= 0 || h <= 0)) std::abort();
  return 0;
}
