// The player's readers over any bytes: the status, the error file, a
// chapter line, the bookmark file, the part file and a kept length, written
// into a scratch data folder and read back. Numbers come out finite, texts
// NUL-terminated within their fields, at most 40 bookmarks.
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "audio/parts.h"
#include "audio/bookmarks.h"
#include "audio/length.h"
#include "audio/player.h"
#include "audio/protocol.h"
#include "platform/paths.h"

namespace {

std::string g_root;

void write(const char* device_path, const uint8_t* data, size_t size) {
  char mapped[4400];
  FILE* f = std::fopen(fs_map_path(device_path, mapped, sizeof mapped), "wb");
  if (!f) std::abort();
  std::fwrite(data, 1, size, f);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (g_root.empty()) {
    char pattern[] = "/tmp/audio-player-fuzz-XXXXXX";
    g_root = mkdtemp(pattern);
    std::system(("mkdir -p '" + g_root + "/fv/state' '" + g_root + "/tmp' '" + g_root + "/documents' && touch '" +
                 g_root + "/documents/Book.mp3'")
                    .c_str());
    fs_set_roots(g_root.c_str(), (g_root + "/tmp").c_str());
  }
  write(kAudioStatusPath, data, size);
  PlayerStatus s;
  audio_status_read(&s);
  if (!std::isfinite(s.position_s) || !std::isfinite(s.duration_s) || std::strlen(s.path) != s.path_len ||
      s.path_len >= sizeof s.path) {
    std::abort();
  }
  write(kAudioErrPath, data, size);
  AudioError error = audio_error_read();
  if (error != kAudioErrorCannotDecode && error != kAudioErrorNoOutput) std::abort();
  std::string line(reinterpret_cast<const char*>(data), size);
  const char* title = nullptr;
  double start = audio_chapter_line_parse(line.c_str(), &title);
  if (!std::isfinite(start) || std::strlen(title) > line.size()) std::abort();
  const char* key = "/mnt/us/documents/Book";
  char path[128];
  audio_bookmark_path(path, sizeof path, key, std::strlen(key));
  write(path, data, size);
  static AudioBookmarks marks;
  audio_bookmarks_read(key, std::strlen(key), &marks);
  if (marks.count < 0 || marks.count > kAudioMaxBookmarks) std::abort();
  for (int i = 0; i < marks.count; i++) {
    if (!std::isfinite(marks.position[i]) || std::strlen(marks.name[i]) > kBookmarkNameMax) std::abort();
  }
  char part[64];
  audio_part_path(part, sizeof part, key, std::strlen(key));
  write(part, data, size);
  char saved[kAudioPartFileMax + 1];
  audio_part_read(saved, sizeof saved, key, std::strlen(key));
  size_t n = std::strlen(saved);
  if (n > kAudioPartFileMax || (n > 0 && (saved[n - 1] == '\n' || saved[n - 1] == ' ' || saved[n - 1] == '\r'))) {
    std::abort();
  }
  // A kept length of a file that is there: finite and not negative.
  const char* book = "/mnt/us/documents/Book.mp3";
  char length_path[64];
  audio_length_path(length_path, sizeof length_path, book);
  write(length_path, data, size);
  double length = audio_length_kept(book);
  if (!std::isfinite(length) || length < 0) std::abort();
  return 0;
}
