// MP3 adapter over any bytes, in the order a listener drives it: open, read
// to the end, seek back (the first input byte picks where) and read again.
// A stream whose rate or channel count changes midway must never be decoded
// into a buffer sized for the old format.
#include "audio_memfd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryFile file(data, size);
  if (!file.ok()) return 0;
  const AudioDecoder& d = kAudioDecoders[kAudioFormatMp3];
  audio_keep_running = 1;
  StreamInfo info{};
  if (d.open(file.path(), &info)) {
    static int16_t pcm[4096 * 2];
    for (uint32_t channels : {2u, 1u}) {
      // Every read is bounded by the file: a frame of output takes at least
      // a bit of input, so a few thousand blocks is far past any end.
      for (int i = 0; i < 4000 && d.read(pcm, 4096, channels) > 0; i++) {
      }
      double targets[] = {size ? data[0] / 100.0 : 0.31, 0.0, info.duration_s / 2, 1e300};
      for (double t : targets) {
        d.seek(t);
        d.read(pcm, 1000, channels);
        d.read(pcm, 4096, channels);
      }
    }
  }
  d.close();
  audio_chapters_free();
  audio_comment_chapters_reset();
  return 0;
}
