// MP4 box walk with its sample table and chapter text track, and the ADTS
// frame walk with its seeks, over any bytes (the samples themselves are
// FFmpeg's).
#include <cstdlib>

#include "audio/mp4.h"
#include "audio_memfd.h"
#include "platform/adts_frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!f) return 0;
  audio_mp4_walk_atoms(f, 0, size);
  if (audio_chapter_count() > kAudioMaxChapters) std::abort();
  audio_chapters_free();
  fclose(f);
  MemoryFile file(data, size);
  FILE* adts = file.ok() ? std::fopen(file.path(), "rb") : nullptr;
  if (!adts) return 0;
  AdtsStream s;
  if (adts_scan(adts, &s)) {
    if (s.frames > size) std::abort();  // every frame takes at least 7 bytes
    std::vector<uint8_t> packet;
    double time = 0, last = -1;
    uint64_t frames = 0;
    while (adts_next_frame(&s, &packet, &time)) {
      if (time < last || ++frames > s.frames) std::abort();  // the walk meets the frames the scan found
      last = time;
    }
    adts_seek(&s, s.length / 2);
    adts_next_frame(&s, &packet, &time);
  }
  std::fclose(adts);
  return 0;
}
