// The files of multi-file audiobooks. See parts.h.
#include "audio/parts.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#include <string>

#include "audio/protocol.h"
#include "book/audiobook_folders.h"
#include "platform/atomic_file.h"
#include "platform/file_handle.h"
#include "platform/paths.h"
#include "platform/wyhash.h"

char* audio_part_path(char* buffer, size_t capacity, const char* folder, size_t folder_length) {
  std::snprintf(buffer, capacity, "/mnt/us/fv/state/audio-part-%" PRIx64, wyhash(folder, folder_length, 0));
  return buffer;
}

void audio_part_save(const char* path, size_t length) {
  if (std::memchr(path, '\t', length) || std::memchr(path, '\r', length) || std::memchr(path, '\n', length)) return;
  char target[64];
  audio_part_path(target, sizeof target, path, path_folder_length(path, length));
  file_write_atomic(target, path, length);
}

void audio_part_record(const char* path) {
  size_t length = std::strlen(path);
  if (std::strpbrk(path, "\t\r\n")) return;
  char target[64], temp[72];
  audio_part_path(target, sizeof target, path, path_folder_length(path));
  std::snprintf(temp, sizeof temp, "%s.t", target);
  file_write_atomic_via(target, temp, path, length, false);
}

char* audio_part_read(char* out, size_t capacity, const char* folder, size_t folder_length) {
  out[0] = '\0';
  if (capacity == 0) return out;
  char target[64];
  audio_part_path(target, sizeof target, folder, folder_length);
  FileHandle f(fs_fopen(target, "rb"));
  if (!f) return out;
  size_t want = capacity - 1 < kAudioPartFileMax ? capacity - 1 : kAudioPartFileMax;
  size_t n = std::fread(out, 1, want, f.get());
  n = strnlen(out, n);  // a path ends at a NUL byte
  while (n > 0 && (out[n - 1] == '\n' || out[n - 1] == '\r' || out[n - 1] == ' ')) n--;
  out[n] = '\0';
  return out;
}

int64_t audio_last_listened(const char* path) {
  int64_t newest = 0;
  struct stat st;
  auto take = [&](const char* file) {
    if (fs_stat(file, &st) == 0 && (int64_t)st.st_mtime > newest) newest = (int64_t)st.st_mtime;
  };
  char file[kAudioPosPathSize];
  audio_resume_path(file, sizeof file, path);
  take(file);
  size_t folder = path_folder_length(path);
  bool group = audiobook_folder_may_group(path, folder);
  if (group) take(audio_part_path(file, sizeof file, path, folder));
  // The status names the file the engine had last; it is read again only
  // when it changed (a scan asks once per audio file).
  static std::string status_path;
  static AudioStatusStamp status_seen{0, -1, -1};
  AudioStatusStamp stamp;
  if (!audio_status_stamp(&stamp)) return newest;
  if (stamp != status_seen) {
    status_seen = stamp;
    PlayerStatus status;
    audio_status_read(&status);
    status_path.assign(status.path, status.path_len);
  }
  bool names = status_path == path;
  if (!names && group && status_path.size() > folder && status_path.compare(0, folder, path, folder) == 0 &&
      status_path[folder] == '/' && status_path.find('/', folder + 1) == std::string::npos)
    names = true;
  if (names && stamp.seconds > newest) newest = stamp.seconds;
  return newest;
}
