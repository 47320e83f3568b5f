// Multi-file audiobooks in the scan table. See audiobook_folders.h.
#include "book/audiobook_folders.h"

#include <algorithm>
#include <cstring>

#include "book/scan.h"
#include "platform/paths.h"

// The root is matched by exact length and bytes; the name is the part after the last '/', or the
// whole folder when it has none. Both name tests are case-sensitive.
bool audiobook_folder_may_group(const char* folder, size_t length) {
  const char* root = library_scan_root();
  if (std::strlen(root) == length && std::memcmp(root, folder, length) == 0) return false;
  size_t start = length;
  while (start > 0 && folder[start - 1] != '/') --start;
  size_t name_length = length - start;
  const char* name = folder + start;
  // Loose files in the documents folder or a collecting folder are separate books.
  if (name_length == 9 && std::memcmp(name, "documents", 9) == 0) return false;
  if (name_length == 10 && std::memcmp(name, "Audiobooks", 10) == 0) return false;
  return true;
}

// Scans the whole table and stops at the first other audio entry with the same folder bytes. The
// result points into e.path and is not terminated at *length.
const char* audiobook_folder_of(uint64_t i, size_t* length) {
  uint64_t count = library_scan_count();
  if (i >= count) return nullptr;
  const LibraryEntry* entries = library_scan_entries();
  const LibraryEntry& e = entries[i];
  if (e.kind != kKindAudio) return nullptr;
  size_t n = path_folder_length(e.path);
  if (!audiobook_folder_may_group(e.path, n)) return nullptr;
  for (uint64_t j = 0; j < count; ++j) {
    if (j == i || entries[j].kind != kKindAudio) continue;
    if (path_folder_length(entries[j].path) == n && std::memcmp(entries[j].path, e.path, n) == 0) {
      *length = n;
      return e.path;
    }
  }
  return nullptr;
}

// Unlike audiobook_folder_of, entry i may be of any kind and counts itself when it is audio, so an
// audio file alone in its folder gives *audio of 1.
const char* audiobook_folder_around(uint64_t i, size_t* length, uint32_t* audio) {
  uint64_t count = library_scan_count();
  if (i >= count) return nullptr;
  const LibraryEntry* entries = library_scan_entries();
  const char* path = entries[i].path;
  size_t n = path_folder_length(path);
  if (!audiobook_folder_may_group(path, n)) return nullptr;
  uint32_t found = 0;
  for (uint64_t j = 0; j < count; ++j) {
    if (entries[j].kind == kKindAudio && path_folder_length(entries[j].path) == n &&
        std::memcmp(entries[j].path, path, n) == 0)
      found++;
  }
  if (found == 0) return nullptr;
  *length = n;
  *audio = found;
  return path;
}

int audiobook_parts_of(uint64_t i, uint16_t* out, int capacity) {
  size_t folder_length = 0;
  const char* folder = audiobook_folder_of(i, &folder_length);
  if (!folder) return 0;
  const LibraryEntry* entries = library_scan_entries();
  uint64_t count = library_scan_count();
  int n = 0;
  // Parts past capacity in library order are left out before the sort.
  for (uint64_t j = 0; j < count && n < capacity; j++) {
    const char* other = entries[j].path;
    if (entries[j].kind == kKindAudio && path_folder_length(other, std::strlen(other)) == folder_length &&
        std::memcmp(other, folder, folder_length) == 0) {
      out[n++] = (uint16_t)j;
    }
  }
  // The stable sort keeps library order for paths that compare equal.
  std::stable_sort(out, out + n, [](uint16_t a, uint16_t b) { return audiobook_part_less_than(nullptr, a, b); });
  return n;
}

// The byte comparison breaks ties such as "01" and "1", so only identical strings compare equal.
int audio_natural_compare(const char* a, const char* b) {
  int c = str_natural_compare(a, b, false);
  return c != 0 ? c : std::strcmp(a, b);
}

bool audiobook_part_less_than(const void*, uint16_t a, uint16_t b) {
  const LibraryEntry* entries = library_scan_entries();
  return audio_natural_compare(entries[a].path, entries[b].path) < 0;
}
