// Atomic replacement of state files. The order matters: data is flushed and
// committed with fsync before the close, and only a file that got that far is
// renamed over the target, so a crash at any point leaves either the old file
// or the new one. After the rename the folder itself is synced so the new
// name survives a power cut too.
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/paths.h"

namespace {

AtomicFailStep g_fail_next = kAtomicFailNone;

// True (once) when the test hook asked this step to fail.
bool injected(AtomicFailStep step) {
  if (g_fail_next != step) return false;
  g_fail_next = kAtomicFailNone;
  errno = EIO;
  return true;
}

// Best effort: make the rename durable by syncing the target's folder.
void sync_parent_folder(const char* final_path) {
  char folder[kMappedPathMax];
  const char* slash = strrchr(final_path, '/');
  if (!slash) return;
  size_t n = slash == final_path ? 1 : static_cast<size_t>(slash - final_path);
  if (n >= sizeof folder) return;
  memcpy(folder, final_path, n);
  folder[n] = 0;
  int fd = fs_open(folder, O_RDONLY | O_DIRECTORY, 0);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

void atomic_file_fail_next(AtomicFailStep step) { g_fail_next = step; }

char* file_temp_path(char* buffer, const char* path) {
  size_t n = path ? strlen(path) : 0;
  if (!path || n + 5 > static_cast<size_t>(kTempPathSize)) {
    buffer[0] = 0;
    return buffer;
  }
  memcpy(buffer, path, n);
  memcpy(buffer + n, ".tmp", 5);
  return buffer;
}

bool file_commit_temp(FILE* stream, const char* temp_path, const char* final_path) {
  if (!stream) return false;
  bool flush_failed = injected(kAtomicFailFlush);
  if (ferror(stream) || flush_failed || fflush(stream) != 0) {
    fclose(stream);
    fs_remove(temp_path);
    return false;
  }
  bool sync_failed = injected(kAtomicFailSync) || fsync(fileno(stream)) != 0;
  bool close_failed = fclose(stream) != 0;  // closes even after a failed sync
  if (injected(kAtomicFailClose)) close_failed = true;
  if (sync_failed || close_failed) {
    fs_remove(temp_path);
    return false;
  }
  // A failed rename keeps the temporary file: the next attempt truncates it.
  if (injected(kAtomicFailRename) || fs_rename(temp_path, final_path) != 0) return false;
  sync_parent_folder(final_path);
  return true;
}

bool file_write_atomic(const char* path, const void* bytes, size_t length) {
  char temp[kTempPathSize];
  return file_write_atomic_via(path, file_temp_path(temp, path), bytes, length);
}

bool file_write_atomic_via(const char* path, const char* temp, const void* bytes, size_t length) {
  if (injected(kAtomicFailOpen)) return false;
  FILE* stream = fs_fopen(temp, "wb");
  if (!stream) return false;
  size_t written = length ? fwrite(bytes, 1, length, stream) : 0;
  if (injected(kAtomicFailWrite) || written < length) {
    fclose(stream);
    fs_remove(temp);
    return false;
  }
  return file_commit_temp(stream, temp, path);
}
