// Atomic replacement of state files. The order matters: data is flushed and
// committed with fsync before the close, and only a file that got that far is
// renamed over the target, so a crash at any point leaves either the old file
// or the new one. After the rename the folder itself is synced so the new
// name survives a power cut too.
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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

// A state file that could not be saved is worth a line in the log: its name
// and the reason (a full disk, a read-only folder). errno stays the reason
// for the caller, whatever the cleanup does to it.
bool failed(const char* final_path, int err, const char* cleanup_path = nullptr) {
  if (cleanup_path) fs_remove(cleanup_path);
  std::fprintf(stderr, "folivex: could not save \"%s\": %s\n", final_path ? final_path : "", std::strerror(err));
  errno = err;
  return false;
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

FILE* file_open_temp(const char* temp_path, const char* final_path) {
  FILE* stream = fs_fopen(temp_path, "wb");
  if (!stream) failed(final_path, errno);
  return stream;
}

bool file_commit_temp(FILE* stream, const char* temp_path, const char* final_path, bool sync) {
  if (!stream) return false;
  // A write error seen earlier left the stream's error flag, and errno still
  // holds why; otherwise the reason is the flush's own.
  bool wrote_badly = ferror(stream) != 0;
  int err = errno;
  bool flush_failed = injected(kAtomicFailFlush);
  if (wrote_badly || flush_failed || fflush(stream) != 0) {
    if (!wrote_badly) err = errno;
    if (err == 0) err = EIO;
    fclose(stream);
    return failed(final_path, err, temp_path);
  }
  bool sync_failed = sync && (injected(kAtomicFailSync) || fsync(fileno(stream)) != 0);
  err = errno;
  bool close_failed = fclose(stream) != 0;  // closes even after a failed sync
  if (injected(kAtomicFailClose) || (close_failed && !sync_failed)) {
    close_failed = true;
    err = errno;
  }
  if (sync_failed || close_failed) return failed(final_path, err, temp_path);
  // A failed rename keeps the temporary file: the next attempt truncates it.
  if (injected(kAtomicFailRename) || fs_rename(temp_path, final_path) != 0) return failed(final_path, errno);
  if (sync) sync_parent_folder(final_path);
  return true;
}

bool file_stream_holds(FILE* stream, const void* bytes, size_t length) {
  if (!stream) return false;
  const unsigned char* want = static_cast<const unsigned char*>(bytes);
  unsigned char buffer[16384];
  size_t done = 0;
  while (done < length) {
    size_t step = length - done < sizeof buffer ? length - done : sizeof buffer;
    if (std::fread(buffer, 1, step, stream) != step || std::memcmp(buffer, want + done, step) != 0) return false;
    done += step;
  }
  return std::fgetc(stream) == EOF;  // and nothing after them
}

bool file_write_atomic(const char* path, const void* bytes, size_t length) {
  char temp[kTempPathSize];
  return file_write_atomic_via(path, file_temp_path(temp, path), bytes, length);
}

bool file_write_atomic_via(const char* path, const char* temp, const void* bytes, size_t length, bool sync) {
  if (injected(kAtomicFailOpen)) return failed(path, errno);
  FILE* stream = file_open_temp(temp, path);
  if (!stream) return false;
  size_t written = length ? fwrite(bytes, 1, length, stream) : 0;
  if (injected(kAtomicFailWrite) || written < length) {
    int err = errno;
    fclose(stream);
    return failed(path, err, temp);
  }
  return file_commit_temp(stream, temp, path, sync);
}
