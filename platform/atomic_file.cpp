// Placeholder until the atomic write helpers land.
#include "platform/atomic_file.h"

#include <unistd.h>

#include <cstring>

#include "platform/paths.h"

char* file_temp_path(char* buffer, const char* path) {
  if (strlen(path) + 5 > kTempPathSize)
    buffer[0] = 0;
  else
    snprintf(buffer, kTempPathSize, "%s.tmp", path);
  return buffer;
}
bool file_commit_temp(FILE* s, const char* tmp, const char* fin) {
  if (ferror(s) || fflush(s) != 0) {
    fclose(s);
    fs_remove(tmp);
    return false;
  }
  int c = fsync(fileno(s));
  int cl = fclose(s);
  if (c || cl) {
    fs_remove(tmp);
    return false;
  }
  return fs_rename(tmp, fin) == 0;
}
bool file_write_atomic(const char* path, const void* bytes, size_t len) {
  char tmp[kTempPathSize];
  file_temp_path(tmp, path);
  FILE* f = fs_fopen(tmp, "wb");
  if (!f) return false;
  if (fwrite(bytes, 1, len, f) != len) {
    fclose(f);
    fs_remove(tmp);
    return false;
  }
  return file_commit_temp(f, tmp, path);
}
