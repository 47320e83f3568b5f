// Fuzz input as a file: the audio adapters open paths, so the bytes go into
// an anonymous memory file named by its /proc path.
#pragma once
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "audio/chapters.h"
#include "audio/decoder.h"
#include "audio/engine.h"

class MemoryFile {
 public:
  MemoryFile(const uint8_t* data, size_t size) {
    fd_ = memfd_create("fuzz", MFD_CLOEXEC);
    if (fd_ >= 0 && size > 0 && write(fd_, data, size) != (ssize_t)size) {
      close(fd_);
      fd_ = -1;
    }
    std::snprintf(path_, sizeof path_, "/proc/self/fd/%d", fd_);
  }
  ~MemoryFile() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  const char* path() const { return path_; }

 private:
  int fd_ = -1;
  char path_[64];
};

// Opens the bytes with one adapter, reads a little, seeks to a few places
// (the first input byte chooses them) and reads again, then closes.
inline void fuzz_adapter(const AudioDecoder& d, const uint8_t* data, size_t size) {
  MemoryFile file(data, size);
  if (!file.ok()) return;
  audio_keep_running = 1;
  StreamInfo info{};
  if (d.open(file.path(), &info)) {
    static int16_t pcm[4096 * 2];
    uint32_t channels = info.channels < 2 ? 1 : 2;
    for (int i = 0; i < 4 && d.read(pcm, 4096, channels) > 0; i++) {
    }
    // Reads also ask for the other channel count than the stream's: one
    // channel of a stereo stream must fill one sample a frame, no more.
    double targets[] = {0.0, size ? data[0] / 10.0 : 1.0, info.duration_s - 0.01, 1e300};
    uint32_t other = 3 - channels;
    for (double t : targets) {
      d.seek(t);
      d.read(pcm, 1000, channels);
      d.read(pcm, 1000, other);
      d.read(pcm + 4096 * 2 - other, 1, other);  // the last frame the buffer holds
    }
  }
  d.close();
  audio_chapters_free();
  audio_comment_chapters_reset();
}
