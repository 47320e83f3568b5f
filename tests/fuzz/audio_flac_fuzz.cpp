// Flac adapter over any bytes: open, read, seek and read again without a
// crash, a hang or an unbounded allocation.
#include "audio_memfd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_adapter(kAudioDecoders[kAudioFormatFlac], data, size);
  return 0;
}
