// MP4 box walk with its sample table and chapter text track, and the ADTS
// frame count, over any bytes (the samples themselves are FFmpeg's).
#include <cstdlib>

#include "audio/mp4.h"
#include "audio_memfd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!f) return 0;
  audio_mp4_walk_atoms(f, 0, size);
  if (audio_chapter_count() > kAudioMaxChapters) std::abort();
  audio_chapters_free();
  uint64_t frames = 0;
  audio_adts_count_frames(f, 0, &frames);
  if (frames > size) std::abort();  // every frame takes at least 7 bytes
  fclose(f);
  return 0;
}
