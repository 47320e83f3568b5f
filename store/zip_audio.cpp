// ZIP audiobook unpacking. See zip_audio.h.
//
// The archive is read and checked whole before anything is written: the
// central directory once into memory, then every member's local header from
// the file. Every offset and size is 64-bit and checked against what
// remains before it is used, so a damaged or hostile archive ends in a
// failure, never in a read or write outside its place. Output names are
// flattened: nothing a member's name holds can reach outside the folder,
// and files are created new (O_EXCL, O_NOFOLLOW), never through a link.
#include "store/zip_audio.h"

#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include "book/convert/fb2.h"
#include "book/scan.h"
#include "book/zip.h"
#include "platform/atomic_file.h"
#include "platform/file_handle.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "store/download.h"

namespace {

constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint64_t kCentralRecordSize = 46;
constexpr uint64_t kLocalHeaderSize = 30;
constexpr uint32_t kZip64Marker = 0xffffffffu;
constexpr uint16_t kUtf8NamesFlag = 0x800;
constexpr size_t kPathSize = 4352;        // a host folder, '/', an output name and " (999)"
constexpr size_t kExtensionMax = 16;      // kept whole when an output name is shortened
constexpr size_t kShownNameMax = 160;     // bytes of an archive's name in a message
constexpr uint64_t kFailedFileMax = 16u << 20;
const char kResourceForks[] = "__MACOSX";
const char kStagingPrefix[] = ".unpack-";
constexpr size_t kLongestAudioKind = 5;  // ".opus", ".flac"

// The one set of unpacking buffers and the inflater that reuses them.
struct Unpacker {
  uint8_t input[kZipAudioBufferSize];
  uint8_t window[kZipAudioWindowSize];
  z_stream stream;
  bool stream_ready;
};
Unpacker g_unpack;

// Archives whose unpacking failed (or left members in the archive), by host
// path, size and time: not tried again until they change. Kept in the state
// file across runs, except a stopped one, which the next run tries again.
// No entry is pushed out by another (the one pushed out would be tried
// again, fail again and push out the next, for ever); an entry goes when
// its archive is gone or changed. The download worker and the application
// thread both reach it.
struct FailedZip {
  std::string path;
  int64_t size;
  int64_t mtime;
  bool persist;
};
struct FailedZips {
  std::vector<FailedZip> entries;
  bool loaded;
};
FailedZips g_failed;
std::mutex g_failed_lock;

// The messages about unpackings not shown yet, oldest first: one per
// archive, so that several failing together each say why.
struct Messages {
  std::mutex lock;
  std::deque<std::string> texts;
};
Messages g_messages;

std::atomic<int64_t> g_test_free_bytes{-1};
std::atomic<int> g_test_settle_ms{-1};
std::atomic<void (*)(const char*)> g_test_opened_hook{nullptr};

bool cancelled() { return download_cancel_flag().load() != 0; }

// One central directory record, its name cut to kZipAudioNameMax bytes.
struct Member {
  const char* name;
  size_t name_length;
  size_t base_offset;  // where the base name starts in name
  uint16_t flags;
  uint16_t method;
  uint32_t crc;
  uint32_t compressed_size;
  uint32_t stated_size;
  uint32_t local_offset;
  uint64_t data_start;  // from the local header
};

// The record at *position; false when it does not fit.
bool read_member(const ZipDirectory& dir, uint64_t* position, Member* m) {
  uint64_t size = dir.bytes.size();
  uint64_t p = *position;
  if (p > size || size - p < kCentralRecordSize) return false;
  const uint8_t* r = dir.bytes.data() + p;
  if (zip_le32(r) != kCentralSignature) return false;
  uint64_t name_length = zip_le16(r + 28);
  uint64_t record = kCentralRecordSize + name_length + zip_le16(r + 30) + zip_le16(r + 32);
  if (record > size - p) return false;
  m->name = reinterpret_cast<const char*>(r + kCentralRecordSize);
  m->name_length = std::min<uint64_t>(name_length, kZipAudioNameMax);
  size_t slash = std::string_view(m->name, m->name_length).rfind('/');
  m->base_offset = slash == std::string_view::npos ? 0 : slash + 1;
  m->flags = zip_le16(r + 8);
  m->method = zip_le16(r + 10);
  m->crc = zip_le32(r + 16);
  m->compressed_size = zip_le32(r + 20);
  m->stated_size = zip_le32(r + 24);
  m->local_offset = zip_le32(r + 42);
  m->data_start = 0;
  *position = p + record;
  return true;
}

// Audio of a kind the library lists and the player plays.
bool is_audio(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || name.size() - dot > kLongestAudioKind) return false;
  char ext[kLongestAudioKind + 1] = {};
  name.copy(ext, name.size() - dot, dot);
  uint32_t kind = 0;
  return library_kind_of(ext, &kind) && kind == kKindAudio;
}

std::string_view base_name(const Member& m) {
  return std::string_view(m.name + m.base_offset, m.name_length - m.base_offset);
}

// Not a file of the reader's: a folder record, or the resource fork copies
// an archiver of another system adds.
bool is_bookkeeping(const Member& m) {
  if (base_name(m).empty()) return true;
  return std::string_view(m.name, m.name_length).find(kResourceForks) != std::string_view::npos;
}

// A recording the library lists: audio by name and not hidden.
bool is_listed_audio(const Member& m) {
  std::string_view base = base_name(m);
  return !base.empty() && base[0] != '.' && is_audio(base);
}

bool is_utf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    size_t n = text_utf8_valid_len(text.data() + i, text.size() - i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// A member's name as UTF-8. A name not marked as UTF-8 that is not is in the
// old PC code page, the format's default, which Windows' own archiver still
// writes ("Über" as the byte 0x9A): every byte of it has a character.
std::string utf8_name(const Member& m) {
  std::string_view raw(m.name, m.name_length);
  // A name cut to the bytes kept may end inside a character.
  std::string_view whole =
      raw.size() < kZipAudioNameMax ? raw : raw.substr(0, text_utf8_cut(raw.data(), raw.size(), raw.size()));
  if ((m.flags & kUtf8NamesFlag) || is_utf8(whole)) return std::string(raw);
  iconv_t cd = iconv_open("UTF-8", "CP437");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(raw);
  std::string out(raw.size() * 3, '\0');
  char* in = const_cast<char*>(raw.data());
  size_t in_left = raw.size();
  char* to = out.data();
  size_t to_left = out.size();
  size_t done = iconv(cd, &in, &in_left, &to, &to_left);
  iconv_close(cd);
  if (done == static_cast<size_t>(-1)) return std::string(raw);
  out.resize(out.size() - to_left);
  return out;
}

bool can_unpack(const Member& m) { return !(m.flags & 1) && (m.method == 0 || m.method == 8); }

// The folder components of a member's name, without empty, "." and ".."
// ones (a name that climbs out of the archive lands inside it).
std::vector<std::string_view> folder_parts(std::string_view name) {
  std::vector<std::string_view> parts;
  size_t slash = name.rfind('/');
  if (slash == std::string_view::npos) return parts;
  std::string_view folder = name.substr(0, slash);
  size_t start = 0;
  while (start <= folder.size()) {
    size_t end = folder.find('/', start);
    if (end == std::string_view::npos) end = folder.size();
    std::string_view part = folder.substr(start, end - start);
    if (!part.empty() && part != "." && part != "..") parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

// Stored data: exactly its declared size, copied.
bool copy_stored(FILE* in, uint64_t size, FILE* out, uLong* crc) {
  while (size > 0) {
    if (cancelled()) return false;
    size_t step = static_cast<size_t>(std::min<uint64_t>(size, kZipAudioBufferSize));
    if (std::fread(g_unpack.input, 1, step, in) != step) return false;
    if (std::fwrite(g_unpack.input, 1, step, out) != step) return false;
    *crc = crc32(*crc, g_unpack.input, static_cast<uInt>(step));
    size -= step;
  }
  return true;
}

// Inflate at most stated_size bytes; the bytes made and their checksum.
bool inflate_member(FILE* in, uint64_t compressed_size, FILE* out, uint64_t stated_size, uint64_t* produced,
                    uLong* crc) {
  z_stream& z = g_unpack.stream;
  if (!g_unpack.stream_ready) {
    z = z_stream{};
    if (inflateInit2(&z, -15) != Z_OK) return false;
    g_unpack.stream_ready = true;
  } else if (inflateReset(&z) != Z_OK) {
    return false;
  }
  uint64_t left = compressed_size;
  *produced = 0;
  z.avail_in = 0;
  for (;;) {
    if (cancelled()) return false;
    if (z.avail_in == 0 && left > 0) {
      size_t step = static_cast<size_t>(std::min<uint64_t>(left, kZipAudioBufferSize));
      size_t got = std::fread(g_unpack.input, 1, step, in);
      if (got == 0) return false;
      left -= got;
      z.next_in = g_unpack.input;
      z.avail_in = static_cast<uInt>(got);
    }
    z.next_out = g_unpack.window;
    z.avail_out = kZipAudioWindowSize;
    int r = inflate(&z, Z_NO_FLUSH);
    size_t made = kZipAudioWindowSize - z.avail_out;
    if (made > 0) {
      if (made > stated_size - *produced) return false;  // past the stated size: damaged or a bomb
      *produced += made;
      if (std::fwrite(g_unpack.window, 1, made, out) != made) return false;
      *crc = crc32(*crc, g_unpack.window, static_cast<uInt>(made));
    }
    if (r == Z_STREAM_END) return true;
    if (r == Z_BUF_ERROR) {
      // No progress: only more input can help, and there must be some.
      if (z.avail_in > 0 || left == 0) return false;
      continue;
    }
    if (r != Z_OK) return false;
  }
}

int create_new(const char* target, void* context) {
  int fd = open(target, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  *static_cast<int*>(context) = fd;
  return 0;
}

// Write one member as a new file in folder under output or a free name
// beside it; the path taken into made. False on any failure (then made
// names whatever is left to remove, or is empty).
ZipFailure write_member(FILE* archive, const Member& m, const char* folder, const char* output, std::string* made) {
  made->clear();
  if (fseeko(archive, static_cast<off_t>(m.data_start), SEEK_SET) != 0) return kZipCannotRead;
  char path[kPathSize];
  int fd = -1;
  if (!path_take_free_name(folder, output, false, path, sizeof path, create_new, &fd)) return kZipCannotWrite;
  *made = path;
  FILE* out = fdopen(fd, "wb");
  if (!out) {
    close(fd);
    return kZipCannotWrite;
  }
  uLong crc = crc32(0, nullptr, 0);
  ZipFailure failure = kZipOk;
  if (m.method == 0) {
    if (m.compressed_size != m.stated_size) failure = kZipDamaged;
    else if (!copy_stored(archive, m.compressed_size, out, &crc)) failure = cancelled() ? kZipStopped : kZipDamaged;
  } else {
    uint64_t produced = 0;
    if (!inflate_member(archive, m.compressed_size, out, m.stated_size, &produced, &crc)) {
      failure = cancelled() ? kZipStopped : kZipDamaged;
    } else if (produced != m.stated_size) {
      failure = kZipDamaged;
    }
  }
  if (failure == kZipOk && crc != m.crc) failure = kZipDamaged;
  // A write that failed (the disk filled meanwhile) is no damage of the archive.
  if (std::ferror(out)) failure = kZipCannotWrite;
  if (std::fflush(out) != 0 && failure == kZipOk) failure = kZipCannotWrite;
  if (std::fclose(out) != 0 && failure == kZipOk) failure = kZipCannotWrite;
  return failure;
}

void remove_tree(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    unlink(path.c_str());
    return;
  }
  if (DirHandle dir{opendir(path.c_str())}) {
    while (struct dirent* e = readdir(dir.get())) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      remove_tree(path + "/" + e->d_name);
    }
  }
  rmdir(path.c_str());
}

// Two regular files (never through a link) hold the same bytes.
bool same_file_bytes(const std::string& a, const std::string& b) {
  int fa = open(a.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fa < 0) return false;
  FileHandle ha(fdopen(fa, "rb"));
  if (!ha) {
    close(fa);
    return false;
  }
  int fb = open(b.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fb < 0) return false;
  FileHandle hb(fdopen(fb, "rb"));
  if (!hb) {
    close(fb);
    return false;
  }
  struct stat sa, sb;
  if (fstat(fa, &sa) != 0 || fstat(fb, &sb) != 0 || !S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode) ||
      sa.st_size != sb.st_size) {
    return false;
  }
  static char x[1 << 15], y[1 << 15];
  for (;;) {
    size_t n = std::fread(x, 1, sizeof x, ha.get());
    size_t k = std::fread(y, 1, sizeof y, hb.get());
    if (n != k || std::memcmp(x, y, n) != 0) return false;
    if (n < sizeof x) return !std::ferror(ha.get()) && !std::ferror(hb.get());
  }
}

// The names in a folder (without "." and ".."), sorted; false when it
// cannot be read.
bool folder_names(const std::string& folder, std::vector<std::string>* names) {
  DirHandle dir(opendir(folder.c_str()));
  if (!dir) return false;
  while (struct dirent* e = readdir(dir.get())) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names->emplace_back(e->d_name);
  }
  std::sort(names->begin(), names->end());
  return true;
}

// The folder an unpacking made and an existing one hold the same files.
bool same_folder(const std::string& made, const std::string& existing) {
  std::vector<std::string> a, b;
  if (!folder_names(made, &a) || !folder_names(existing, &b) || a != b) return false;
  for (const std::string& name : a) {
    if (!same_file_bytes(made + "/" + name, existing + "/" + name)) return false;
  }
  return true;
}

// Moving the staging folder into place: a free name, an identical folder
// already there, or a link in the way (refused).
struct Placing {
  const char* staging;
  bool identical;
  bool linked;
};

int place_folder(const char* target, void* context) {
  Placing* p = static_cast<Placing*>(context);
  struct stat st;
  if (lstat(target, &st) == 0) {
    if (S_ISLNK(st.st_mode)) {
      p->linked = true;
      errno = ELOOP;
      return -1;
    }
    if (S_ISDIR(st.st_mode) && same_folder(p->staging, target)) {
      p->identical = true;
      return 0;
    }
    errno = EEXIST;
    return -1;
  }
  return renameat2(AT_FDCWD, p->staging, AT_FDCWD, target, RENAME_NOREPLACE);
}

bool ends_with_zip(const char* name, size_t n) {
  return n >= 4 && name[n - 4] == '.' && (name[n - 3] | 32) == 'z' && (name[n - 2] | 32) == 'i' &&
         (name[n - 1] | 32) == 'p';
}

// --- the remembered archives (under g_failed_lock) ---

void failed_load() {
  if (g_failed.loaded) return;
  g_failed.loaded = true;
  std::unique_ptr<uint8_t[]> bytes;
  size_t size = 0;
  if (file_read_whole(kZipFailedStatePath, kFailedFileMax, &bytes, &size) != kFileReadOk) return;
  std::string_view text(reinterpret_cast<const char*>(bytes.get()), size);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    start = end + 1;
    if (line.find('\0') != std::string::npos) continue;  // damaged: the archive is simply tried again
    long long file_size = 0, mtime = 0;
    int used = 0;
    if (std::sscanf(line.c_str(), "%lld\t%lld\t%n", &file_size, &mtime, &used) != 2 || used <= 0 ||
        size_t(used) >= line.size()) {
      continue;
    }
    g_failed.entries.push_back(FailedZip{line.substr(size_t(used)), file_size, mtime, true});
  }
}

void failed_save() {
  std::string text;
  for (const FailedZip& f : g_failed.entries) {
    if (!f.persist) continue;
    char numbers[48];
    std::snprintf(numbers, sizeof numbers, "%" PRId64 "\t%" PRId64 "\t", f.size, f.mtime);
    text += numbers + f.path + "\n";
  }
  file_write_atomic(kZipFailedStatePath, text.data(), text.size());
}

bool remembered_failure(const char* path, const struct stat& st) {
  std::lock_guard<std::mutex> hold(g_failed_lock);
  failed_load();
  for (const FailedZip& f : g_failed.entries) {
    if (f.path == path && f.size == int64_t(st.st_size) && f.mtime == int64_t(st.st_mtime)) return true;
  }
  return false;
}

// The archives of the folder (host path) an import takes, by name.
std::vector<std::string> waiting_archives(const char* root) {
  std::vector<std::string> names;
  DirHandle dir(opendir(root));
  if (!dir) return names;
  while (struct dirent* e = readdir(dir.get())) {
    size_t n = std::strlen(e->d_name);
    if (n < 5 || n >= kZipImportNameSize || e->d_name[0] == '.' || !ends_with_zip(e->d_name, n)) continue;
    if (fb2_is_zipped(e->d_name)) continue;  // a book, read as it is
    std::string path = std::string(root) + "/" + e->d_name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || remembered_failure(path.c_str(), st)) continue;
    names.emplace_back(e->d_name);
  }
  // Directory order is arbitrary: the first 16 by name, the rest next time.
  std::sort(names.begin(), names.end());
  if (names.size() > kZipImportMax) names.resize(kZipImportMax);
  return names;
}

// Staging folders an unpacking cut off (the program ended meanwhile): the
// folders mkdtemp names ".unpack-" and six characters, nothing else of
// the reader's.
int remove_stale_staging(const char* root) {
  std::vector<std::string> stale;
  if (DirHandle dir{opendir(root)}) {
    while (struct dirent* e = readdir(dir.get())) {
      if (std::strncmp(e->d_name, kStagingPrefix, sizeof kStagingPrefix - 1) != 0 ||
          std::strlen(e->d_name) != sizeof kStagingPrefix - 1 + 6) {
        continue;
      }
      struct stat st;
      std::string path = std::string(root) + "/" + e->d_name;
      if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) stale.push_back(path);
    }
  }
  for (const std::string& path : stale) remove_tree(path);
  return static_cast<int>(stale.size());
}

int settle_ms() {
  int ms = g_test_settle_ms.load();
  return ms >= 0 ? ms : kZipSettleMs;
}

// Whether the archive at path looks like a copy still arriving after the
// attempt r failed: it changed since the attempt read it, or (first only)
// it reads as damaged and was written to a moment ago, as a copy that
// paused a little while would be.
bool still_arriving(const char* path, const ZipExtractResult& r, bool first) {
  struct stat st;
  if (lstat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (r.read_size >= 0 && (int64_t(st.st_size) != r.read_size || int64_t(st.st_mtime) != r.read_mtime)) return true;
  if (!first || r.failure != kZipDamaged) return false;
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  int64_t age_ms = (int64_t(now.tv_sec) - int64_t(st.st_mtim.tv_sec)) * 1000 +
                   (int64_t(now.tv_nsec) - int64_t(st.st_mtim.tv_nsec)) / 1000000;
  return age_ms >= 0 && age_ms < settle_ms();
}

// Wait (on the unpacking's worker) until the file at path has stayed the
// same for the settle time; false when it went away or the stop flag was
// set meanwhile.
bool wait_until_settled(const char* path) {
  using Clock = std::chrono::steady_clock;
  const auto settle = std::chrono::milliseconds(settle_ms());
  struct stat seen;
  if (lstat(path, &seen) != 0) return false;
  auto still_since = Clock::now();
  for (;;) {
    if (cancelled()) return false;
    struct stat st;
    if (lstat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (st.st_size != seen.st_size || st.st_mtim.tv_sec != seen.st_mtim.tv_sec ||
        st.st_mtim.tv_nsec != seen.st_mtim.tv_nsec) {
      seen = st;
      still_since = Clock::now();
    }
    if (Clock::now() - still_since >= settle) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

uint64_t free_bytes(int dir_fd) {
  int64_t fake = g_test_free_bytes.load();
  if (fake >= 0) return static_cast<uint64_t>(fake);
  struct statvfs vfs;
  if (fstatvfs(dir_fd, &vfs) != 0) return 0;
  return static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

}  // namespace

bool zip_is_audio_name(const char* name) { return name && is_audio(name); }

bool zip_inflate_to_file(FILE* in, uint64_t compressed_size, FILE* out, uint64_t stated_size) {
  uint64_t produced = 0;
  uLong crc = 0;
  return inflate_member(in, compressed_size, out, stated_size, &produced, &crc);
}

void zip_audio_output_name(const char* name, size_t length, bool prefix_folder, char* out, size_t capacity,
                           size_t folder_skip) {
  if (capacity == 0) return;
  out[0] = 0;
  std::string_view whole(name, length);
  size_t slash = whole.rfind('/');
  std::string_view base = slash == std::string_view::npos ? whole : whole.substr(slash + 1);
  if (base.empty()) return;
  std::string text;
  // A hidden file stays hidden: no folder in front of its dot.
  if (prefix_folder && base[0] != '.') {
    std::vector<std::string_view> parts = folder_parts(whole);
    for (size_t i = folder_skip; i < parts.size(); i++) {
      text.append(parts[i]);
      text.push_back(' ');
    }
  }
  text.append(base);
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 32 || std::strchr("\\:*?\"<>|", c)) c = '_';
  }
  if (text == "." || text == "..") text.assign(text.size(), '_');
  size_t limit = std::min(kZipAudioOutputMax, capacity - 1);
  if (text.size() > limit) {
    size_t dot = text.rfind('.');
    size_t ext_length = dot != std::string::npos && text.size() - dot <= kExtensionMax ? text.size() - dot : 0;
    size_t stem = text_utf8_cut(text.data(), text.size() - ext_length, limit - ext_length);
    text.erase(stem, text.size() - ext_length - stem);
  }
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = 0;
}

ZipExtractResult zip_extract_members(const char* zip_path, const char* folder) {
  ZipExtractResult result = {-1, 0, 0, kZipCannotRead, 0, 0, -1, 0};
  auto fail = [&result](ZipFailure why) {
    result.count = -1;
    result.others = 0;
    result.failure = why;
    return result;
  };
  int fd = open(zip_path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(kZipCannotRead);
  FileHandle holder(fdopen(fd, "rb"));
  if (!holder) {
    close(fd);
    return fail(kZipCannotRead);
  }
  FILE* file = holder.get();
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return fail(kZipCannotRead);
  // What this attempt reads: a failure is remembered with it, not with
  // what a copy still going on has made of the file since.
  result.read_size = int64_t(st.st_size);
  result.read_mtime = int64_t(st.st_mtime);
  if (auto hook = g_test_opened_hook.load()) hook(zip_path);
  uint64_t size = static_cast<uint64_t>(st.st_size);
  ZipDirectory dir;
  if (!zip_read_directory(file, size, kZipAudioDirectoryMax, &dir)) return fail(kZipDamaged);

  // The whole directory, every record whole, before anything is written.
  std::vector<Member> members;
  members.reserve(dir.entries);
  uint64_t position = 0;
  for (uint32_t i = 0; i < dir.entries; i++) {
    if (cancelled()) return fail(kZipStopped);
    Member m;
    if (!read_member(dir, &position, &m)) return fail(kZipDamaged);
    if (m.compressed_size == kZip64Marker || m.stated_size == kZip64Marker || m.local_offset == kZip64Marker) {
      return fail(kZipUnsupported);
    }
    members.push_back(m);
  }
  // Names as UTF-8, held for as long as the members are.
  std::vector<std::string> names;
  names.reserve(members.size());
  for (Member& m : members) {
    names.push_back(utf8_name(m));
    // Some Windows archivers part folders with backslashes ("CD1\01.mp3"
    // and a folder record "CD1\" for "CD1/01.mp3" and "CD1/"): no output
    // name keeps one, so it parts folders here too.
    std::replace(names.back().begin(), names.back().end(), '\\', '/');
    m.name = names.back().data();
    m.name_length = names.back().size();
    size_t slash = names.back().rfind('/');
    m.base_offset = slash == std::string::npos ? 0 : slash + 1;
  }

  // Each member's data lies inside the file, and no two members share
  // bytes: records that all point at one member would unpack it again and
  // again.
  struct Span {
    uint64_t start, end;
  };
  std::vector<Span> spans;
  spans.reserve(members.size());
  for (Member& m : members) {
    uint8_t header[kLocalHeaderSize];
    if (!file_read_at(file, m.local_offset, header, sizeof header) || zip_le32(header) != kLocalSignature) {
      return fail(kZipDamaged);
    }
    m.data_start = uint64_t(m.local_offset) + kLocalHeaderSize + zip_le16(header + 26) + zip_le16(header + 28);
    if (m.data_start > size || m.compressed_size > size - m.data_start) return fail(kZipDamaged);
    spans.push_back({m.local_offset, m.data_start + m.compressed_size});
  }
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
  for (size_t i = 1; i < spans.size(); i++) {
    if (spans[i].start < spans[i - 1].end) return fail(kZipDamaged);
  }

  // What is written, and under which names. When the audio lies in more
  // than one folder every file's name carries its folder path (below the
  // folders all the audio shares), so that the names sort as the archive
  // does ("CD1 01.mp3", "CD1 02.mp3", "CD2 01.mp3"); else base names.
  std::vector<const Member*> writes;
  std::unordered_set<std::string> audio_folders;
  std::vector<std::string_view> common;
  bool first_audio = true;
  uint64_t declared = 0;
  for (const Member& m : members) {
    if (is_bookkeeping(m)) continue;
    if (!can_unpack(m)) {
      result.left++;
      continue;
    }
    writes.push_back(&m);
    declared += m.stated_size;
    if (!is_listed_audio(m)) continue;
    std::vector<std::string_view> parts = folder_parts(std::string_view(m.name, m.name_length));
    std::string joined;
    for (std::string_view p : parts) (joined += p) += '/';
    audio_folders.insert(joined);
    if (first_audio) {
      common = parts;
      first_audio = false;
    } else {
      size_t k = 0;
      while (k < common.size() && k < parts.size() && common[k] == parts[k]) k++;
      common.resize(k);
    }
  }
  if (writes.size() > kZipMembersMax) return fail(kZipTooMany);
  bool prefix = audio_folders.size() > 1;

  // What the members declare must fit, with room to spare, before the first
  // byte is written.
  int folder_fd = open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder_fd < 0) return fail(kZipCannotWrite);
  uint64_t available = free_bytes(folder_fd);
  close(folder_fd);
  if (declared + kZipSpaceMargin > available) {
    result.need = declared + kZipSpaceMargin;
    result.available = available;
    return fail(kZipNoSpace);
  }

  std::vector<std::string> made;
  ZipFailure failure = kZipOk;
  result.count = 0;
  for (const Member* m : writes) {
    if (cancelled()) {
      failure = kZipStopped;
      break;
    }
    char output[kZipAudioOutputMax + 1];
    // A member outside the folders the audio shares keeps its whole path.
    std::vector<std::string_view> parts = folder_parts(std::string_view(m->name, m->name_length));
    size_t skip = parts.size() >= common.size() && std::equal(common.begin(), common.end(), parts.begin())
                      ? common.size()
                      : 0;
    zip_audio_output_name(m->name, m->name_length, prefix, output, sizeof output, skip);
    if (!output[0]) continue;
    std::string path;
    failure = write_member(file, *m, folder, output, &path);
    if (!path.empty()) made.push_back(path);
    if (failure != kZipOk) break;
    if (is_listed_audio(*m)) result.count++;
    else result.others++;
  }
  if (failure != kZipOk) {
    for (const std::string& path : made) unlink(path.c_str());
    return fail(failure);
  }
  result.failure = kZipOk;
  return result;
}

int zip_extract_audio(const char* zip_path, const char* folder) {
  return zip_extract_members(zip_path, folder).count;
}

ZipUnpackResult zip_unpack_archive(const char* zip_path, const char* documents, const char* name) {
  ZipUnpackResult r{};
  r.extract = {-1, 0, 0, kZipCannotWrite, 0, 0, -1, 0};
  std::string staging = std::string(documents) + "/" + kStagingPrefix + "XXXXXX";
  if (!mkdtemp(staging.data())) return r;
  chmod(staging.c_str(), 0755);
  r.extract = zip_extract_members(zip_path, staging.c_str());
  if (r.extract.count == 0) {
    r.extract.failure = kZipNoAudio;
    r.extract.count = -1;
  }
  if (r.extract.count < 0) {
    remove_tree(staging);
    return r;
  }
  // The files are on the disk before the folder shows and the archive goes:
  // one sync of the file system lets it write them back together (a sync
  // of each file in turn takes twice as long as the unpacking).
  int staging_fd = open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  bool synced = staging_fd >= 0 && syncfs(staging_fd) == 0;
  if (staging_fd >= 0) close(staging_fd);
  if (!synced) {
    remove_tree(staging);
    r.extract.count = -1;
    r.extract.failure = kZipCannotWrite;
    return r;
  }
  Placing placing{staging.c_str(), false, false};
  char target[kPathSize];
  if (!path_take_free_name(documents, name, true, target, sizeof target, place_folder, &placing)) {
    remove_tree(staging);
    r.extract.count = -1;
    r.extract.failure = placing.linked ? kZipLinked : kZipCannotWrite;
    return r;
  }
  if (placing.identical) remove_tree(staging);
  text_copy_z(r.folder, sizeof r.folder, path_file_name(target));
  r.placed = true;
  r.archive_done = r.extract.left == 0;
  return r;
}

void zip_unpack_message(const ZipUnpackResult& r, const char* archive_name, char* out, size_t capacity) {
  if (capacity == 0) return;
  out[0] = 0;
  std::string shown(archive_name ? archive_name : "");
  if (shown.size() > kShownNameMax) shown.resize(text_utf8_cut(shown.data(), shown.size(), kShownNameMax));
  if (r.placed) {
    if (r.archive_done) return;
    std::snprintf(out, capacity,
                  "\"%s\" was unpacked, but %d of its files could not be (encrypted, or packed in a way this "
                  "reader cannot read): the archive stays in the documents folder.",
                  shown.c_str(), r.extract.left);
    return;
  }
  char why[200];
  switch (r.extract.failure) {
    case kZipCannotRead: text_copy_z(why, sizeof why, "it could not be read"); break;
    case kZipUnsupported: text_copy_z(why, sizeof why, "it is a ZIP64 archive, which this reader cannot unpack"); break;
    case kZipTooMany:
      std::snprintf(why, sizeof why, "it holds more than %u files", static_cast<unsigned>(kZipMembersMax));
      break;
    case kZipNoSpace:
      std::snprintf(why, sizeof why, "it needs %" PRIu64 " MB and %" PRIu64 " MB is free",
                    (r.extract.need + 999999) / 1000000, r.extract.available / 1000000);
      break;
    case kZipCannotWrite: text_copy_z(why, sizeof why, "its files could not be written"); break;
    case kZipStopped: text_copy_z(why, sizeof why, "it was stopped"); break;
    case kZipLinked: text_copy_z(why, sizeof why, "a link of its name is in the documents folder"); break;
    case kZipNoAudio: text_copy_z(why, sizeof why, "it holds no recordings"); break;
    case kZipDamaged:
    case kZipOk:
    default: text_copy_z(why, sizeof why, "the archive is damaged"); break;
  }
  std::snprintf(out, capacity, "\"%s\" was not unpacked: %s. It stays in the documents folder.", shown.c_str(), why);
}

bool zip_take_message(char* out, size_t capacity) {
  std::lock_guard<std::mutex> hold(g_messages.lock);
  if (g_messages.texts.empty()) return false;
  text_copy_z(out, capacity, g_messages.texts.front());
  g_messages.texts.pop_front();
  return true;
}

void zip_set_message(const char* text) {
  if (!text || !text[0]) return;
  std::lock_guard<std::mutex> hold(g_messages.lock);
  // The download the user waits for says why it failed before the
  // archives that failed on their own.
  g_messages.texts.emplace_front(text);
  if (g_messages.texts.size() > kZipMessagesMax) g_messages.texts.pop_back();
}

void zip_import_remember_failure(const char* host_path, bool only_this_run, int64_t size, int64_t mtime) {
  struct stat st;
  if (!host_path || lstat(host_path, &st) != 0) return;
  if (size >= 0) {
    st.st_size = static_cast<off_t>(size);
    st.st_mtime = static_cast<time_t>(mtime);
  }
  std::lock_guard<std::mutex> hold(g_failed_lock);
  failed_load();
  // Entries of archives gone or changed since are of no use.
  std::vector<FailedZip>& entries = g_failed.entries;
  bool dropped = false;
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [&](const FailedZip& f) {
                                 struct stat now;
                                 bool stale = f.path == host_path || lstat(f.path.c_str(), &now) != 0 ||
                                              int64_t(now.st_size) != f.size || int64_t(now.st_mtime) != f.mtime;
                                 if (stale && f.persist) dropped = true;
                                 return stale;
                               }),
                entries.end());
  // A path the file's lines cannot hold is remembered for this run only.
  bool fits = !std::strpbrk(host_path, "\t\r\n");
  entries.push_back(FailedZip{host_path, int64_t(st.st_size), int64_t(st.st_mtime), !only_this_run && fits});
  if (entries.back().persist || dropped) failed_save();
}

void zip_import_forget_failures() {
  {
    std::lock_guard<std::mutex> hold(g_messages.lock);
    g_messages.texts.clear();
  }
  std::lock_guard<std::mutex> hold(g_failed_lock);
  g_failed.entries.clear();
  g_failed.loaded = true;
  char host[kMappedPathMax];
  if (const char* path = fs_map_path(kZipFailedStatePath, host, sizeof host)) unlink(path);
}

void zip_import_reload_failures() {
  std::lock_guard<std::mutex> hold(g_failed_lock);
  g_failed.entries.clear();
  g_failed.loaded = false;
}

void zip_audio_test_set_free_bytes(int64_t bytes) { g_test_free_bytes.store(bytes); }
void zip_audio_test_set_opened_hook(void (*hook)(const char*)) { g_test_opened_hook.store(hook); }
void zip_audio_test_set_settle_ms(int ms) { g_test_settle_ms.store(ms); }

int zip_remove_stale_staging(const char* folder) {
  if (!folder) return 0;
  char host[kMappedPathMax];
  const char* root = fs_map_path(folder, host, sizeof host);
  return root ? remove_stale_staging(root) : 0;
}

bool zip_import_waiting(const char* folder, char* first, size_t capacity) {
  if (!folder) return false;
  char host[kMappedPathMax];
  const char* root = fs_map_path(folder, host, sizeof host);
  if (!root) return false;
  std::vector<std::string> names = waiting_archives(root);
  if (names.empty()) return false;
  if (first && capacity) text_copy_z(first, capacity, names.front());
  return true;
}

int zip_import_archives(const char* folder) {
  if (!folder) return 0;
  char host[kMappedPathMax];
  const char* root = fs_map_path(folder, host, sizeof host);
  if (!root) return 0;
  remove_stale_staging(root);
  int unpacked = 0;
  for (const std::string& name : waiting_archives(root)) {
    if (cancelled()) break;
    std::string archive = std::string(root) + "/" + name;
    std::string folder_name = name.substr(0, name.size() - 4);
    ZipUnpackResult r = zip_unpack_archive(archive.c_str(), root, folder_name.c_str());
    // A copy into the folder that is still going on reads as a damaged
    // archive: it is waited for until it stays unchanged, then tried again,
    // and only what fails then is judged.
    bool first = true;
    bool gone = false;
    while (!r.placed && r.extract.failure != kZipStopped && still_arriving(archive.c_str(), r.extract, first)) {
      first = false;
      if (!wait_until_settled(archive.c_str())) {
        gone = true;
        break;
      }
      r = zip_unpack_archive(archive.c_str(), root, folder_name.c_str());
    }
    if (gone) {
      if (cancelled()) break;
      continue;  // removed or replaced meanwhile: the folder's change brings it back
    }
    if (r.placed) unpacked++;
    if (r.placed && r.archive_done) {
      // One that cannot be removed is not unpacked again and again.
      if (unlink(archive.c_str()) != 0) zip_import_remember_failure(archive.c_str());
      continue;
    }
    // Kept: it failed, or some of its members are only in it. Not tried
    // again until it changes; a stopped one is tried at the next start.
    bool stopped = !r.placed && r.extract.failure == kZipStopped;
    zip_import_remember_failure(archive.c_str(), stopped, r.extract.read_size, r.extract.read_mtime);
    if (stopped) break;
    // Every archive that stays says why, each in its own message.
    char message[kZipMessageSize];
    zip_unpack_message(r, name.c_str(), message, sizeof message);
    std::lock_guard<std::mutex> hold(g_messages.lock);
    bool told = std::find(g_messages.texts.begin(), g_messages.texts.end(), message) != g_messages.texts.end();
    if (!told && g_messages.texts.size() < kZipMessagesMax) g_messages.texts.emplace_back(message);
  }
  return unpacked;
}

int zip_import_folder(const char* folder) {
  if (download_busy() || !folder) return 0;
  std::atomic<int>& cancel = download_cancel_flag();
  int saved = cancel.exchange(0);
  int unpacked = zip_import_archives(folder);
  cancel.store(saved);
  return unpacked;
}
