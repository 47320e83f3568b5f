// Placeholder until the path mapping lands: the two prefixes mapped as whole
// components and the few wrappers the state files need.
#include "platform/paths.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

static std::string g_data, g_tmp;
void fs_set_roots(const char* d, const char* t) {
  g_data = d ? d : "";
  g_tmp = t ? t : "";
}
const char* fs_map_path(const char* path, char* buffer, size_t capacity) {
  if (!path) return path;
  auto pre = [&](const char* p, const std::string& root) -> const char* {
    size_t n = strlen(p);
    if (root.empty() || strncmp(path, p, n) != 0 || (path[n] != '/' && path[n] != 0)) return nullptr;
    std::string r = root + (path + n);
    if (r.size() + 1 > capacity) return "";
    memcpy(buffer, r.c_str(), r.size() + 1);
    return buffer;
  };
  const char* r = pre("/mnt/us", g_data);
  if (!r) r = pre("/tmp", g_tmp);
  if (!r) return path;
  return *r ? r : nullptr;
}
#define MAP(p, b)                                  \
  char b[kMappedPathMax];                          \
  const char* m_##b = fs_map_path(p, b, sizeof b); \
  if (!m_##b)
FILE* fs_fopen(const char* path, const char* mode) {
  MAP(path, b) return nullptr;
  return fopen(m_b, mode);
}
int fs_access(const char* path, int mode) {
  MAP(path, b) return -1;
  return access(m_b, mode);
}
int fs_remove(const char* path) {
  MAP(path, b) return -1;
  return remove(m_b);
}
int fs_rename(const char* from, const char* to) {
  MAP(from, a) return -1;
  MAP(to, b) return -1;
  return rename(m_a, m_b);
}
int fs_mkdir(const char* path, int mode) {
  MAP(path, b) return -1;
  return mkdir(m_b, mode);
}
int fs_unlink(const char* path) {
  MAP(path, b) return -1;
  return unlink(m_b);
}
int fs_stat(const char* path, struct stat* st) {
  MAP(path, b) return -1;
  return stat(m_b, st);
}
int fs_open(const char* path, int flags, int mode) {
  MAP(path, b) return -1;
  return ::open(m_b, flags, mode);
}
DIR* fs_opendir(const char* path) {
  MAP(path, b) return nullptr;
  return opendir(m_b);
}
bool copy_file(const char* s, const char* t) {
  if (fs_access(t, F_OK) == 0) return false;
  FILE* in = fs_fopen(s, "rb");
  if (!in) return false;
  std::string part = std::string(t) + ".part";
  FILE* out = fs_fopen(part.c_str(), "wb");
  if (!out) {
    fclose(in);
    return false;
  }
  char buf[65536];
  size_t n;
  bool ok = true;
  while ((n = fread(buf, 1, sizeof buf, in)) > 0)
    if (fwrite(buf, 1, n, out) != n) ok = false;
  fclose(in);
  if (fclose(out) != 0) ok = false;
  if (!ok || fs_rename(part.c_str(), t) != 0) {
    fs_remove(part.c_str());
    return false;
  }
  return true;
}
int list_dir_to_file(const char* folder, const char* output) {
  FILE* out = fs_fopen(output, "wb");
  if (!out) return 0;
  std::vector<std::string> names;
  if (DIR* d = fs_opendir(folder)) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n[0] == '.' || n.size() >= 160 || n.find(".tmp") != std::string::npos) continue;
      names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  if (names.size() > 64) names.resize(64);
  for (auto& n : names) fprintf(out, "%s\n", n.c_str());
  fclose(out);
  return (int)names.size();
}

int64_t time_now() { return static_cast<int64_t>(std::time(nullptr)); }
