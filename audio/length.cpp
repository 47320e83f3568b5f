// The one length of an audio file. See length.h.
#include "audio/length.h"

#include <sys/stat.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/decoder.h"
#include "audio/protocol.h"
#include "platform/atomic_file.h"
#include "platform/file_handle.h"
#include "platform/paths.h"
#include "platform/wyhash.h"

namespace {

constexpr size_t kLengthFileMax = 4400 + 128;  // bytes read: the numbers and a device path

struct FileIdentity {
  uint64_t size;
  int64_t seconds;
  long nanoseconds;
};

bool identity_of(const char* device_path, FileIdentity* out) {
  struct stat st;
  if (fs_stat(device_path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *out = {(uint64_t)st.st_size, (int64_t)st.st_mtim.tv_sec, (long)st.st_mtim.tv_nsec};
  return true;
}

}  // namespace

char* audio_length_path(char* buffer, size_t capacity, const char* device_path) {
  std::snprintf(buffer, capacity, AUDIO_STATE_DIR "/audio-len-%" PRIx64,
                wyhash(device_path, std::strlen(device_path), 0));
  return buffer;
}

double audio_length_kept(const char* device_path) {
  FileIdentity now;
  if (!device_path || !identity_of(device_path, &now)) return 0;
  char path[64];
  FileHandle f(fs_fopen(audio_length_path(path, sizeof path, device_path), "rb"));
  if (!f) return 0;
  char text[kLengthFileMax + 1];
  size_t n = std::fread(text, 1, kLengthFileMax, f.get());
  text[n] = '\0';
  char* line_end = std::strchr(text, '\n');
  if (!line_end) return 0;
  *line_end = '\0';
  const char* kept_path = line_end + 1;
  char* path_end = std::strchr(const_cast<char*>(kept_path), '\n');
  if (!path_end) return 0;
  *path_end = '\0';
  if (std::strcmp(kept_path, device_path) != 0) return 0;
  double seconds = 0;
  unsigned long long size = 0;
  long long mtime = 0;
  long nanoseconds = 0;
  if (std::sscanf(text, "%lf %llu %lld %ld", &seconds, &size, &mtime, &nanoseconds) != 4) return 0;
  if (!std::isfinite(seconds) || seconds <= 0) return 0;
  if (size != now.size || mtime != now.seconds || nanoseconds != now.nanoseconds) return 0;
  return seconds;
}

void audio_length_keep(const char* device_path, double seconds, bool engine) {
  FileIdentity now;
  if (!device_path || !std::isfinite(seconds) || seconds <= 0 || std::strpbrk(device_path, "\r\n")) return;
  if (!identity_of(device_path, &now)) return;
  char text[kLengthFileMax];
  int n = std::snprintf(text, sizeof text, "%.3f %llu %lld %ld\n%s\n", seconds, (unsigned long long)now.size,
                        (long long)now.seconds, now.nanoseconds, device_path);
  if (n <= 0 || (size_t)n >= sizeof text) return;
  char path[64], temp[72];
  audio_length_path(path, sizeof path, device_path);
  // Kept already: no write (the engine opens a file at every start).
  {
    FileHandle f(fs_fopen(path, "rb"));
    if (f && file_stream_holds(f.get(), text, (size_t)n)) return;
  }
  std::snprintf(temp, sizeof temp, "%s%s", path, engine ? ".t" : ".tmp");
  file_write_atomic_via(path, temp, text, (size_t)n, !engine);
}

double audio_length_of(const char* device_path) {
  double kept = audio_length_kept(device_path);
  if (kept > 0) return kept;
  char host[kMappedPathMax];
  const char* mapped = device_path ? fs_map_path(device_path, host, sizeof host) : nullptr;
  // Counted as the decoder counts it (the probe measures MP3, ADTS and
  // chained Ogg whole), in whole milliseconds as it is kept: the same
  // number now and later.
  double counted = mapped ? std::round(audio_probe_length(mapped) * 1000) / 1000 : 0;
  if (!(counted > 0)) return 0;
  audio_length_keep(device_path, counted, false);
  return counted;
}
