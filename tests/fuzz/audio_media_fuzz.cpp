// What FFmpeg reads for us over any bytes: the AAC/MP4 adapter (open, read,
// seek, read again) and the header probes the library and the player run on
// every audio file they list.
#include <cmath>
#include <cstdlib>

#include "audio_memfd.h"
#include "platform/services.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryFile file(data, size);
  if (!file.ok()) return 0;
  double length = mf_probe_duration(file.path());
  if (!std::isfinite(length) || length < 0) std::abort();
  int count = 0;
  int listed = mf_probe_chapters(
      file.path(),
      [](void* context, double start, const char* title) {
        if (!std::isfinite(start) || start < 0 || !title) std::abort();
        ++*static_cast<int*>(context);
      },
      &count);
  if (listed != count) std::abort();
  fuzz_adapter(kAudioDecoders[kAudioFormatMp4], data, size);
  return 0;
}
