// Fonts of any shape through the kerning reader: it must never read outside
// the bytes, whatever the offsets and counts say.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "display/kerning.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> font(data, data + size);  // exact size for the sanitizer
  KerningTable t;
  if (!kerning_open(&t, font.data(), font.size(), 0)) return 0;
  for (int g1 = 0; g1 < 12; g1++) {
    for (int g2 = 0; g2 < 12; g2++) kerning_pair(t, g1, g2);
  }
  kerning_pair(t, 65535, 65535);
  kerning_pair(t, -1, 70000);
  return 0;
}
