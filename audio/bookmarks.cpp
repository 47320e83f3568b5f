// Audiobook bookmark files. See bookmarks.h.
#include "audio/bookmarks.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "audio/protocol.h"
#include "platform/atomic_file.h"
#include "platform/file_handle.h"
#include "platform/paths.h"
#include "platform/wyhash.h"

// The file name is the key's wyhash with seed 0, printed in lowercase hex, so the same key always
// reaches the same file and the key itself is never stored.
char* audio_bookmark_path(char* buffer, size_t capacity, const char* key, size_t key_length) {
  std::snprintf(buffer, capacity, AUDIO_STATE_DIR "/audio-bm-%" PRIx64 ".txt", wyhash(key, key_length, 0));
  return buffer;
}

// Reads at most kBookmarkFileMax bytes in one fread, then splits the text on LF. The count is
// reset first, so a missing file leaves an empty list rather than old entries.
void audio_bookmarks_read(const char* key, size_t key_length, AudioBookmarks* list) {
  list->count = 0;
  char path[128];
  audio_bookmark_path(path, sizeof path, key, key_length);
  FileHandle f(fs_fopen(path, "rb"));
  if (!f) return;
  std::string text(kBookmarkFileMax, '\0');
  text.resize(std::fread(text.data(), 1, kBookmarkFileMax, f.get()));
  size_t start = 0;
  while (start < text.size() && list->count < kAudioMaxBookmarks) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    // A trailing CR is dropped, so a file saved with CRLF line ends reads the same as one with LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A line holding a NUL byte was damaged: it alone is lost, never the
    // bookmarks after it, which the next write keeps.
    if (line.empty() || line.find('\0') != std::string::npos) continue;
    size_t tab = line.find('\t');
    char* stop = nullptr;
    // strtod stops at the TAB. A line with no leading number (stop unmoved), or one giving NaN or
    // infinity, keeps its name with position 0: "abc\tx.mp3" gives 0.0 and "x.mp3".
    double v = std::strtod(line.c_str(), &stop);
    list->position[list->count] = (stop != line.c_str() && std::isfinite(v)) ? v : 0.0;
    // A line without a TAB gets an empty name; snprintf cuts a longer name to kBookmarkNameMax
    // bytes and always terminates it.
    std::snprintf(list->name[list->count], sizeof list->name[0], "%s",
                  tab == std::string::npos ? "" : line.c_str() + tab + 1);
    list->count++;
  }
}

// Builds the whole file in memory and hands it to the atomic write. Positions are rounded to one
// decimal, so 83.46 is written as 83.5. Names are written as stored; one holding TAB, CR or LF
// would read back split, which audio_bookmark_name_fits tests. An empty list writes an empty file.
bool audio_bookmarks_write(const char* key, size_t key_length, const AudioBookmarks& list, int skip) {
  std::string text;
  char line[64];
  for (int i = 0; i < list.count; i++) {
    if (i == skip) continue;
    std::snprintf(line, sizeof line, "%.1f\t", list.position[i]);
    text += line;
    text += list.name[i];
    text += '\n';
  }
  char path[128];
  audio_bookmark_path(path, sizeof path, key, key_length);
  return file_write_atomic(path, text.data(), text.size());
}

bool audio_bookmark_name_fits(const char* name) { return !std::strpbrk(name, "\t\r\n"); }
