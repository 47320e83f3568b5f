// Reading positions. The file is one line, "%zu %d\n", replaced whole through
// the atomic write so a crash mid-save leaves the previous position.
#include "book/position.h"
#include "platform/file_handle.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "platform/read_lines.h"
#include "platform/unsaved.h"

namespace {

constexpr uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ULL;
constexpr uint64_t kFnvPrime = 0x100000001b3ULL;
constexpr const char* kDefaultStateFolder = "/mnt/us/fv/state";

// "%zu %d": both numbers or neither. A negative or overflowing position is
// damage, not a huge word index.
void parse_position(const char* line, uint64_t* position, int32_t* size) {
  const char* p = line + std::strspn(line, " \t");
  if (*p < '0' || *p > '9') return;
  errno = 0;
  char* end = nullptr;
  unsigned long long value = std::strtoull(p, &end, 10);
  if (errno != 0) return;
  int s = 0;
  if (std::sscanf(end, "%d", &s) != 1) return;
  *position = value;
  *size = s;
}

}  // namespace

uint64_t book_path_key(const char* path) {
  uint64_t hash = kFnvOffsetBasis;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(path); *p; ++p) {
    hash ^= *p;
    hash *= kFnvPrime;
  }
  return hash;
}

const char* book_state_folder() {
  const char* folder = std::getenv("FOLIVEX_STATE");
  return folder && *folder ? folder : kDefaultStateFolder;
}

bool book_state_file(char* out, size_t cap, const char* book_path, const char* suffix) {
  int n = std::snprintf(out, cap, "%s/%016llx%s", book_state_folder(),
                        static_cast<unsigned long long>(book_path_key(book_path)), suffix);
  if (n < 0 || static_cast<size_t>(n) >= cap) {
    if (cap) out[0] = 0;
    return false;
  }
  return true;
}

uint64_t position_load(const char* book_path, int32_t* text_size) {
  uint64_t position = 0;
  int32_t size = kPositionDefaultTextSize;
  char path[kStatePathSize];
  if (book_path && book_state_file(path, sizeof path, book_path, ".pos")) {
    FILE* raw = fs_fopen(path, "rb");
    if (raw) {
      FileHandle f(raw);
      // A damaged line (a NUL byte in it) is no position, not a shorter one.
      std::string line;
      if (read_lines_next(f.get(), line, 127)) parse_position(line.c_str(), &position, &size);
    }
  }
  if (size < kPositionMinTextSize || size > kPositionMaxTextSize) size = kPositionDefaultTextSize;
  if (text_size) *text_size = size;
  return position;
}

bool position_save(const char* book_path, uint64_t position, int32_t text_size) {
  char path[kStatePathSize];
  if (!book_path || !book_state_file(path, sizeof path, book_path, ".pos")) return false;
  char line[64];
  int n = std::snprintf(line, sizeof line, "%" PRIu64 " %d\n", position, text_size);
  if (n <= 0) return false;
  // Opening a book and leaving it on its page save the same line again:
  // a file that already holds it is not rewritten and synced.
  FileHandle now(fs_fopen(path, "rb"));
  if (file_stream_holds(now.get(), line, static_cast<size_t>(n))) return unsaved_record(kUnsavedPlace, true, 0);
  now.reset();
  bool ok = file_write_atomic(path, line, static_cast<size_t>(n));
  return unsaved_record(kUnsavedPlace, ok, errno);
}
