// Path mapping and the file wrappers. Two roots, written once at start:
// "/mnt/us" maps onto the data root and "/tmp" onto the tmp root, each only as
// a whole path component ("/mnt/usb" and "/tmpx" stay as they are). A
// documents folder of the user's own (FOLIVEX_DOCS) is a third root that
// "/mnt/us/documents" maps onto, so whatever the program puts into the
// documents folder lands in the one the user chose. Every
// wrapper maps into a buffer of its own; a mapped path that does not fit fails
// the call with ENAMETOOLONG, because a cut-short path could name another file.
#include "platform/paths.h"

#include "platform/device.h"
#include "platform/platform.h"
#include "platform/file_handle.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr size_t kCopyChunk = 64 * 1024;
constexpr size_t kListMaxNames = 64;
constexpr size_t kListNameLimit = 160;  // names of this length or longer are skipped

struct PathRoots {
  char data[kPathRootMax + 1];
  char tmp[kPathRootMax + 1];
  char documents[kPathRootMax + 1];
  bool data_too_long;
  bool tmp_too_long;
  bool documents_too_long;
};

PathRoots g_roots;

void store_root(char* slot, bool* too_long, const char* root) {
  slot[0] = 0;
  *too_long = false;
  if (!root) return;
  size_t n = strlen(root);
  if (n > kPathRootMax) {
    // Mapping into a cut root would write beside the user's data: refuse
    // every path under this prefix instead.
    *too_long = true;
    return;
  }
  memcpy(slot, root, n + 1);
}

// Length of prefix when path starts with it as a whole component, else 0.
size_t prefix_match(const char* path, const char* prefix) {
  size_t n = strlen(prefix);
  if (strncmp(path, prefix, n) != 0) return 0;
  return (path[n] == '/' || path[n] == 0) ? n : 0;
}

const char* map_onto(const char* root, const char* rest, char* buffer, size_t capacity) {
  size_t a = strlen(root), b = strlen(rest);
  if (!buffer || a + b + 1 > capacity) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  memcpy(buffer, root, a);
  memcpy(buffer + a, rest, b + 1);
  return buffer;
}

}  // namespace

void fs_set_roots(const char* data_root, const char* tmp_root) {
  store_root(g_roots.data, &g_roots.data_too_long, data_root);
  store_root(g_roots.tmp, &g_roots.tmp_too_long, tmp_root);
  store_root(g_roots.documents, &g_roots.documents_too_long, nullptr);
}

void fs_set_documents_root(const char* documents_root) {
  store_root(g_roots.documents, &g_roots.documents_too_long,
             documents_root && documents_root[0] ? documents_root : nullptr);
}

const char* fs_host_path(const char* path, char* buffer, size_t capacity) {
  if (!path || (!prefix_match(path, "/mnt/us") && !prefix_match(path, "/tmp"))) return path;
  int n = std::snprintf(buffer, capacity, "/.%s", path);
  if (n < 0 || (size_t)n >= capacity) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  return buffer;
}

const char* fs_map_path(const char* path, char* buffer, size_t capacity) {
  if (!path) return path;
  if ((g_roots.data[0] || g_roots.data_too_long) && (g_roots.documents[0] || g_roots.documents_too_long)) {
    if (size_t n = prefix_match(path, "/mnt/us/documents")) {
      if (g_roots.documents_too_long) {
        errno = ENAMETOOLONG;
        return nullptr;
      }
      return map_onto(g_roots.documents, path + n, buffer, capacity);
    }
  }
  if (g_roots.data[0] || g_roots.data_too_long) {
    if (size_t n = prefix_match(path, "/mnt/us")) {
      if (g_roots.data_too_long) {
        errno = ENAMETOOLONG;
        return nullptr;
      }
      return map_onto(g_roots.data, path + n, buffer, capacity);
    }
  }
  if (g_roots.tmp[0] || g_roots.tmp_too_long) {
    if (size_t n = prefix_match(path, "/tmp")) {
      if (g_roots.tmp_too_long) {
        errno = ENAMETOOLONG;
        return nullptr;
      }
      return map_onto(g_roots.tmp, path + n, buffer, capacity);
    }
  }
  return path;
}

// Maps `path` into a local buffer named `var`; the statement that follows the
// macro runs when the mapped path does not fit.
#define FS_MAP(path, var)         \
  char var##_buf[kMappedPathMax]; \
  const char* var = fs_map_path(path, var##_buf, sizeof var##_buf); \
  if (!var)

FILE* fs_fopen(const char* path, const char* mode) {
  if (!path || !mode) return nullptr;
  FS_MAP(path, host) return nullptr;
  // Close-on-exec, as fs_open: a dialog or file manager the host starts
  // while a stream is open must not inherit it.
  char mode_cloexec[16];
  int n = snprintf(mode_cloexec, sizeof mode_cloexec, "%se", mode);
  if (n < 0 || static_cast<size_t>(n) >= sizeof mode_cloexec) {
    errno = EINVAL;
    return nullptr;
  }
  return fopen(host, mode_cloexec);
}

int fs_access(const char* path, int mode) {
  if (!path) return -1;
  FS_MAP(path, host) return -1;
  return access(host, mode);
}

int fs_remove(const char* path) {
  if (!path) return -1;
  FS_MAP(path, host) return -1;
  return remove(host);
}

int fs_unlink(const char* path) {
  if (!path) return -1;
  FS_MAP(path, host) return -1;
  return unlink(host);
}

int fs_rename(const char* from, const char* to) {
  if (!from || !to) return -1;
  FS_MAP(from, host_from) return -1;
  FS_MAP(to, host_to) return -1;
  return rename(host_from, host_to);
}

int fs_rename_noreplace(const char* from, const char* to) {
  if (!from || !to) return -1;
  FS_MAP(from, host_from) return -1;
  FS_MAP(to, host_to) return -1;
  return renameat2(AT_FDCWD, host_from, AT_FDCWD, host_to, RENAME_NOREPLACE);
}

DIR* fs_opendir(const char* path) {
  if (!path) return nullptr;
  FS_MAP(path, host) return nullptr;
  return opendir(host);
}

int fs_stat(const char* path, struct stat* st) {
  if (!path) return -1;
  FS_MAP(path, host) return -1;
  return stat(host, st);
}

int fs_stat_alt(const char* path, struct stat* st) { return fs_stat(path, st); }

int fs_mkdir(const char* path, int mode) {
  if (!path) return -1;
  FS_MAP(path, host) return -1;
  return mkdir(host, static_cast<mode_t>(mode));
}

int fs_open(const char* path, int flags, int mode) {
  if (!path) return -1;
  FS_MAP(path, host) return -1;
  return open(host, flags | O_CLOEXEC, mode);
}

bool file_read_at(FILE* file, uint64_t position, void* buffer, size_t size) {
  if (!file || position > static_cast<uint64_t>(INT64_MAX)) return false;
  if (fseeko(file, static_cast<off_t>(position), SEEK_SET) != 0) return false;
  return std::fread(buffer, 1, size, file) == size;
}

namespace {

FileReadResult read_file_start(const char* path, uint64_t max_bytes, bool whole, std::unique_ptr<uint8_t[]>* out,
                               size_t* size) {
  out->reset();
  *size = 0;
  int fd = fs_open(path, O_RDONLY | O_NONBLOCK, 0);
  if (fd < 0) return kFileReadFailed;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return kFileReadFailed;
  }
  uint64_t want = static_cast<uint64_t>(st.st_size);
  if (want > max_bytes) {
    if (whole) {
      close(fd);
      return kFileReadTooLarge;
    }
    want = max_bytes;
  }
  std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[want + 1]);
  uint64_t got = 0;
  while (bytes && got < want) {
    ssize_t n = read(fd, bytes.get() + got, want - got);
    if (n <= 0) break;
    got += static_cast<uint64_t>(n);
  }
  close(fd);
  if (!bytes || got != want) return kFileReadFailed;
  bytes[want] = 0;
  *out = std::move(bytes);
  *size = static_cast<size_t>(want);
  return kFileReadOk;
}

}  // namespace

FileReadResult file_read_whole(const char* path, uint64_t max_bytes, std::unique_ptr<uint8_t[]>* out,
                               size_t* size) {
  return read_file_start(path, max_bytes, true, out, size);
}

FileReadResult file_read_head(const char* path, uint64_t max_bytes, std::unique_ptr<uint8_t[]>* out,
                              size_t* size) {
  return read_file_start(path, max_bytes, false, out, size);
}

const char* path_file_name(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

size_t path_folder_length(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? static_cast<size_t>(slash - path) : std::strlen(path);
}

size_t path_folder_length(const char* path, size_t length) {
  for (size_t i = length; i > 0; i--) {
    if (path[i - 1] == '/') return i - 1;
  }
  return length;
}

int64_t file_size(const char* path) {
  struct stat st;
  if (fs_stat(path, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

int64_t file_mtime(const char* path) {
  struct stat st;
  if (fs_stat(path, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_mtime);
}

int disk_space_mb(const char* path, int64_t* total_mb, int64_t* free_mb) {
  if (!path) return -1;
  FS_MAP(path, host) return -1;
  struct statvfs vfs;
  if (statvfs(host, &vfs) != 0) return -1;
  uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
  if (total_mb) *total_mb = static_cast<int64_t>(static_cast<uint64_t>(vfs.f_blocks) * unit / 1000000u);
  if (free_mb) *free_mb = static_cast<int64_t>(static_cast<uint64_t>(vfs.f_bavail) * unit / 1000000u);
  return 0;
}

int64_t time_now() {
  // Under the test platform the wall clock is a fixed moment plus the fake
  // clock, so the times stored in notes and records are known to tests.
  if (platform_test_active()) return kTestEpoch + static_cast<int64_t>(clock_ms() / 1000);
  return static_cast<int64_t>(std::time(nullptr));
}

bool copy_file(const char* source, const char* target) {
  if (!source || !target) return false;
  if (fs_access(target, F_OK) == 0) return false;
  char part[kMappedPathMax];
  int n = snprintf(part, sizeof part, "%s.part", target);
  if (n < 0 || static_cast<size_t>(n) >= sizeof part) return false;

  FileHandle in(fs_fopen(source, "rb"));
  if (!in) return false;
  FILE* out = fs_fopen(part, "wb");
  if (!out) return false;

  std::vector<char> chunk(kCopyChunk);
  bool ok = true;
  for (;;) {
    size_t got = fread(chunk.data(), 1, chunk.size(), in.get());
    if (got > 0 && fwrite(chunk.data(), 1, got, out) != got) {
      ok = false;
      break;
    }
    if (got < chunk.size()) {
      if (ferror(in.get())) ok = false;
      break;
    }
  }
  if (ok && fflush(out) != 0) ok = false;
  if (fclose(out) != 0) ok = false;
  if (ok && fs_rename(part, target) != 0) ok = false;
  if (!ok) fs_remove(part);
  return ok;
}

int list_dir_to_file(const char* folder, const char* output_path) {
  FileHandle out(fs_fopen(output_path, "wb"));
  if (!out) return 0;
  // Directory order is arbitrary here: sort every acceptable name first so
  // the 64 listed are always the same ones.
  std::vector<std::string> names;
  if (DirHandle dir{fs_opendir(folder)}) {
    while (dirent* e = readdir(dir.get())) {
      const char* name = e->d_name;
      if (name[0] == '.' || strlen(name) >= kListNameLimit || strstr(name, ".tmp")) continue;
      // One name a line: a name with a line break would read back as two.
      if (strpbrk(name, "\r\n")) continue;
      names.emplace_back(name);
    }
  }
  std::sort(names.begin(), names.end());  // byte order: std::string compares as unsigned char
  if (names.size() > kListMaxNames) names.resize(kListMaxNames);
  for (const std::string& name : names) fprintf(out.get(), "%s\n", name.c_str());
  return static_cast<int>(names.size());
}

int str_casecmp_ascii(const char* a, const char* b) {
  auto lower = [](char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') ? u + 32 : u;
  };
  for (;; ++a, ++b) {
    int x = lower(*a), y = lower(*b);
    if (x != y || x == 0) return x - y;
  }
}

const char* str_casestr(const char* haystack, const char* needle) {
  if (!haystack || !needle) return nullptr;
  if (!needle[0]) return haystack;
  auto lower = [](char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u + 32) : u;
  };
  for (const char* h = haystack; *h; ++h) {
    size_t i = 0;
    while (needle[i] && h[i] && lower(h[i]) == lower(needle[i])) ++i;
    if (!needle[i]) return h;
  }
  return nullptr;
}

bool file_same_bytes(const char* a, const char* b) {
  FILE* fa = fs_fopen(a, "rb");
  if (!fa) return false;
  FileHandle ha(fa);
  FILE* fb = fs_fopen(b, "rb");
  if (!fb) return false;
  FileHandle hb(fb);
  char x[1 << 15], y[1 << 15];
  for (;;) {
    size_t n = std::fread(x, 1, sizeof x, fa);
    size_t m = std::fread(y, 1, sizeof y, fb);
    if (n != m || std::memcmp(x, y, n) != 0) return false;
    if (n < sizeof x) return std::feof(fa) && std::feof(fb);
  }
}

bool path_take_free_name(const char* folder, const char* name, bool is_folder, char* target, size_t capacity,
                         int (*take)(const char* target, void* context), void* context) {
  const char* dot = is_folder ? nullptr : std::strrchr(name, '.');
  if (dot == name) dot = nullptr;  // ".hidden" has no extension
  int stem = dot ? static_cast<int>(dot - name) : static_cast<int>(std::strlen(name));
  const char* ext = dot ? dot : "";
  for (int n = 1; n <= kFreeNameMaxNumber; ++n) {
    int length = n == 1 ? std::snprintf(target, capacity, "%s/%s", folder, name)
                        : std::snprintf(target, capacity, "%s/%.*s (%d)%s", folder, stem, name, n, ext);
    if (length < 0 || static_cast<size_t>(length) >= capacity) return false;
    errno = 0;
    if (take(target, context) == 0) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

int str_natural_compare(const char* a, const char* b, bool fold_ascii) {
  auto digit = [](unsigned char c) { return c >= '0' && c <= '9'; };
  auto fold = [fold_ascii](unsigned char c) {
    return fold_ascii && c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
  };
  const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
  while (*p && *q) {
    if (digit(*p) && digit(*q)) {
      // Without their leading zeros the longer run is the larger, and runs of
      // one length compare digit by digit.
      while (*p == '0' && digit(p[1])) p++;
      while (*q == '0' && digit(q[1])) q++;
      size_t np = 0, nq = 0;
      while (digit(p[np])) np++;
      while (digit(q[nq])) nq++;
      if (np != nq) return np < nq ? -1 : 1;
      int c = std::memcmp(p, q, np);
      if (c != 0) return c < 0 ? -1 : 1;
      p += np;
      q += nq;
      continue;
    }
    unsigned char cp = fold(*p), cq = fold(*q);
    if (cp != cq) return cp < cq ? -1 : 1;
    p++;
    q++;
  }
  return *p ? 1 : (*q ? -1 : 0);
}
