// Multi-file audiobooks. See parts.h.
#include "audio/parts.h"

#include <cstring>

#include "book/scan.h"

namespace {

size_t folder_length(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? static_cast<size_t>(slash - path) : std::strlen(path);
}

}  // namespace

bool audiobook_folder_may_group(const char* folder, size_t length) {
  size_t start = length;
  while (start > 0 && folder[start - 1] != '/') --start;
  size_t name_length = length - start;
  const char* name = folder + start;
  // Loose files in the documents folder or a collecting folder are separate books.
  if (name_length == 9 && std::memcmp(name, "documents", 9) == 0) return false;
  if (name_length == 10 && std::memcmp(name, "Audiobooks", 10) == 0) return false;
  return true;
}

const char* audiobook_folder_of(uint64_t i, size_t* length) {
  uint64_t count = library_scan_count();
  if (i >= count) return nullptr;
  const LibraryEntry* entries = library_scan_entries();
  const LibraryEntry& e = entries[i];
  if (e.kind != kKindAudio) return nullptr;
  size_t n = folder_length(e.path);
  if (!audiobook_folder_may_group(e.path, n)) return nullptr;
  for (uint64_t j = 0; j < count; ++j) {
    if (j == i || entries[j].kind != kKindAudio) continue;
    if (folder_length(entries[j].path) == n && std::memcmp(entries[j].path, e.path, n) == 0) {
      *length = n;
      return e.path;
    }
  }
  return nullptr;
}
