// What the player and the library read of every audio file they list, and
// FFmpeg's side of playing one, over any bytes: the header probes (length
// and chapters, through FFmpeg or our own comment readers) and the AAC/MP4
// adapter (open, read, seek, read again).
#include <cmath>
#include <cstdlib>

#include "audio_memfd.h"
#include "platform/services.h"

namespace {

void count_chapter(void* context, double start, const char* title) {
  if (!std::isfinite(start) || start < 0 || !title) std::abort();
  ++*static_cast<int*>(context);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryFile file(data, size);
  if (!file.ok()) return 0;
  for (double length : {mf_probe_duration(file.path()), audio_probe_length(file.path())}) {
    if (!std::isfinite(length) || length < 0) std::abort();
  }
  int count = 0;
  if (mf_probe_chapters(file.path(), count_chapter, &count) != count) std::abort();
  count = 0;
  if (audio_probe_chapters(file.path(), count_chapter, &count) != count) std::abort();
  fuzz_adapter(kAudioDecoders[kAudioFormatMp4], data, size);
  return 0;
}
