// Image decoding and fitting: any bytes give a fitted picture or false,
// never a crash, a read past the bytes given or an allocation the size
// check should have refused.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "display/framebuffer.h"

namespace {
constexpr int kBoxW = 48, kBoxH = 64;
// Larger pictures are legal but only slow the fuzzer down.
constexpr int64_t kFuzzMaxPixels = 4000000;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[size ? size : 1]);
  if (size) std::memcpy(copy.get(), data, size);
  int w = 0, h = 0;
  if (!image_info_from_memory(copy.get(), size, &w, &h)) return 0;
  if (w <= 0 || h <= 0) std::abort();
  if (int64_t{w} * h > kFuzzMaxPixels) return 0;
  uint8_t box[kBoxW * kBoxH];
  image_decode_fit(copy.get(), size, box, kBoxW, kBoxH);
  return 0;
}
