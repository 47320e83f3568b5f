// ZIP audio unpacking. See zip_audio.h.
//
// The walk reads the central directory once into memory and each member's
// local header from the file. Every offset and size is 64-bit and checked
// against what remains before it is used, so a damaged or hostile archive
// ends in -1 or a shorter walk, never in a read or write outside its place.
// Output names are flattened base names: nothing a member's name holds can
// reach outside the target folder.
#include "store/zip_audio.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "book/convert/fb2.h"
#include "book/zip.h"
#include "platform/file_handle.h"
#include "platform/paths.h"
#include "store/download.h"
#include "ui/text.h"

namespace {

constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint64_t kCentralRecordSize = 46;
constexpr uint64_t kLocalHeaderSize = 30;
constexpr uint32_t kZip64Marker = 0xffffffffu;
constexpr size_t kPathSize = 4352;        // a host folder, '/', an output name and ".part"
constexpr size_t kExtensionMax = 16;      // kept whole when an output name is shortened
const char kPartSuffix[] = ".part";
const char kResourceForks[] = "__MACOSX";

// The one set of unpacking buffers and the inflater that reuses them.
struct Unpacker {
  uint8_t input[kZipAudioBufferSize];
  uint8_t window[kZipAudioWindowSize];
  z_stream stream;
  bool stream_ready;
};
Unpacker g_unpack;

// Archives whose unpacking failed, by host path, size and time: not tried
// again at every change of the documents folder until they change.
struct FailedZip {
  std::string path;
  int64_t size;
  int64_t mtime;
};
struct FailedZips {
  FailedZip entries[kZipFailedMax];
  size_t count;
  size_t next;  // the slot the next failure takes once the table is full
};
FailedZips g_failed;

bool cancelled() { return download_cancel_flag().load() != 0; }

// One central directory record, its name cut to kZipAudioNameMax bytes.
struct Member {
  const char* name;
  size_t name_length;
  size_t base_offset;  // where the base name starts in name
  uint16_t flags;
  uint16_t method;
  uint32_t compressed_size;
  uint32_t stated_size;
  uint32_t local_offset;
};

// The record at *position; false (stop the walk) when it does not fit.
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
  m->compressed_size = zip_le32(r + 20);
  m->stated_size = zip_le32(r + 24);
  m->local_offset = zip_le32(r + 42);
  *position = p + record;
  return true;
}

bool is_audio(std::string_view name) {
  static const char* const kKinds[] = {".mp3", ".m4a", ".m4b", ".aac", ".ogg", ".oga", ".opus", ".flac", ".wav"};
  constexpr size_t kLongestKind = 5;
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || name.size() - dot > kLongestKind) return false;
  char ext[kLongestKind + 1] = {};
  name.copy(ext, name.size() - dot, dot);
  for (const char* kind : kKinds) {
    if (str_casecmp_ascii(ext, kind) == 0) return true;
  }
  return false;
}

// A member the unpacking writes: audio by name, visible, not a resource
// fork copy, not encrypted, stored or deflated.
bool is_wanted(const Member& m) {
  std::string_view name(m.name, m.name_length);
  std::string_view base = name.substr(m.base_offset);
  if (base.empty() || base[0] == '.') return false;
  if (name.find(kResourceForks) != std::string_view::npos) return false;
  if (!is_audio(base)) return false;
  if (m.flags & 1) return false;
  return m.method == 0 || m.method == 8;
}

std::string_view base_name(const Member& m) {
  return std::string_view(m.name + m.base_offset, m.name_length - m.base_offset);
}

bool copy_stored(FILE* in, uint64_t size, FILE* out) {
  while (size > 0) {
    if (cancelled()) return false;
    size_t step = static_cast<size_t>(std::min<uint64_t>(size, kZipAudioBufferSize));
    if (std::fread(g_unpack.input, 1, step, in) != step) return false;
    if (std::fwrite(g_unpack.input, 1, step, out) != step) return false;
    size -= step;
  }
  return true;
}

// Write one member to "<folder>/<output>.part" and rename it over
// "<folder>/<output>"; false (nothing of it left) on any failure.
bool write_member(FILE* archive, uint64_t archive_size, const Member& m, const char* folder, const char* output) {
  uint8_t header[kLocalHeaderSize];
  if (!file_read_at(archive, m.local_offset, header, sizeof header) || zip_le32(header) != kLocalSignature) {
    return false;
  }
  uint64_t start = uint64_t(m.local_offset) + kLocalHeaderSize + zip_le16(header + 26) + zip_le16(header + 28);
  if (start > archive_size || m.compressed_size > archive_size - start) return false;
  if (fseeko(archive, static_cast<off_t>(start), SEEK_SET) != 0) return false;
  char final_path[kPathSize];
  char part_path[kPathSize];
  int n = std::snprintf(final_path, sizeof final_path, "%s/%s", folder, output);
  if (n < 0 || size_t(n) >= sizeof final_path) return false;
  n = std::snprintf(part_path, sizeof part_path, "%s%s", final_path, kPartSuffix);
  if (n < 0 || size_t(n) >= sizeof part_path) return false;
  FILE* out = std::fopen(part_path, "wbe");
  if (!out) return false;
  bool ok = m.method == 0 ? copy_stored(archive, m.compressed_size, out)
                          : zip_inflate_to_file(archive, m.compressed_size, out, m.stated_size);
  if (std::fclose(out) != 0) ok = false;
  if (ok && std::rename(part_path, final_path) != 0) ok = false;
  if (!ok) std::remove(part_path);
  return ok;
}

bool ends_with_zip(const char* name, size_t n) {
  return n >= 4 && name[n - 4] == '.' && (name[n - 3] | 32) == 'z' && (name[n - 2] | 32) == 'i' &&
         (name[n - 1] | 32) == 'p';
}

bool remembered_failure(const char* path, const struct stat& st) {
  for (size_t i = 0; i < g_failed.count; i++) {
    const FailedZip& f = g_failed.entries[i];
    if (f.path == path && f.size == int64_t(st.st_size) && f.mtime == int64_t(st.st_mtime)) return true;
  }
  return false;
}

}  // namespace

bool zip_is_audio_name(const char* name) { return name && is_audio(name); }

bool zip_inflate_to_file(FILE* in, uint64_t compressed_size, FILE* out, uint64_t stated_size) {
  z_stream& z = g_unpack.stream;
  if (!g_unpack.stream_ready) {
    z = z_stream{};
    if (inflateInit2(&z, -15) != Z_OK) return false;
    g_unpack.stream_ready = true;
  } else if (inflateReset(&z) != Z_OK) {
    return false;
  }
  uint64_t left = compressed_size;
  uint64_t produced = 0;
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
      if (made > stated_size - produced) return false;  // past the stated size: damaged or a bomb
      produced += made;
      if (std::fwrite(g_unpack.window, 1, made, out) != made) return false;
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

void zip_audio_output_name(const char* name, size_t length, bool prefix_folder, char* out, size_t capacity) {
  if (capacity == 0) return;
  out[0] = 0;
  std::string_view whole(name, length);
  size_t slash = whole.rfind('/');
  std::string_view base = slash == std::string_view::npos ? whole : whole.substr(slash + 1);
  if (base.empty()) return;
  std::string text;
  if (prefix_folder && slash != std::string_view::npos && slash > 0) {
    std::string_view parent = whole.substr(0, slash);
    size_t before = parent.rfind('/');
    std::string_view folder = before == std::string_view::npos ? parent : parent.substr(before + 1);
    if (!folder.empty()) {
      text.append(folder);
      text.push_back(' ');
    }
  }
  text.append(base);
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 32 || std::strchr("\\:*?\"<>|", c)) c = '_';
  }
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

ZipExtractResult zip_extract_audio_walk(const char* zip_path, const char* folder) {
  const ZipExtractResult failed = {-1, false};
  FILE* file = std::fopen(zip_path, "rbe");
  if (!file) return failed;
  FileHandle holder(file);
  struct stat st;
  if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) return failed;
  uint64_t size = static_cast<uint64_t>(st.st_size);
  ZipDirectory dir;
  if (!zip_read_directory(file, size, kZipAudioDirectoryMax, &dir)) return failed;

  // Base names that two members share get their folder's name in front
  // ("CD1 01.mp3", "CD2 01.mp3"): flattened as they are, one would
  // overwrite the other.
  std::unordered_map<std::string_view, uint32_t> base_uses;
  Member m;
  uint64_t position = 0;
  for (uint32_t i = 0; i < dir.entries && read_member(dir, &position, &m); i++) {
    if (is_wanted(m)) base_uses[base_name(m)]++;
  }

  ZipExtractResult result = {0, false};
  std::unordered_set<std::string> written;
  position = 0;
  uint32_t walked = 0;
  for (; walked < dir.entries; walked++) {
    if (cancelled() || !read_member(dir, &position, &m)) break;
    if (!is_wanted(m)) continue;
    if (m.compressed_size == kZip64Marker || m.stated_size == kZip64Marker || m.local_offset == kZip64Marker) {
      return failed;
    }
    char output[kZipAudioOutputMax + 1];
    auto uses = base_uses.find(base_name(m));
    bool shared = uses != base_uses.end() && uses->second > 1;
    zip_audio_output_name(m.name, m.name_length, shared, output, sizeof output);
    if (!output[0]) continue;
    // An archive may hold one name twice (or two that flatten alike): the
    // first is kept, as a second would replace it and the count would name
    // a file that is not there.
    if (!written.emplace(output).second) continue;
    if (!write_member(file, size, m, folder, output)) return failed;
    result.count++;
  }
  result.complete = walked == dir.entries;
  return result;
}

int zip_extract_audio(const char* zip_path, const char* folder) {
  return zip_extract_audio_walk(zip_path, folder).count;
}

void zip_import_remember_failure(const char* host_path) {
  struct stat st;
  if (!host_path || stat(host_path, &st) != 0) return;
  FailedZip* slot = nullptr;
  for (size_t i = 0; i < g_failed.count && !slot; i++) {
    if (g_failed.entries[i].path == host_path) slot = &g_failed.entries[i];
  }
  if (!slot && g_failed.count < kZipFailedMax) slot = &g_failed.entries[g_failed.count++];
  if (!slot) {
    slot = &g_failed.entries[g_failed.next];
    g_failed.next = (g_failed.next + 1) % kZipFailedMax;
  }
  slot->path = host_path;
  slot->size = st.st_size;
  slot->mtime = st.st_mtime;
}

void zip_import_forget_failures() {
  for (FailedZip& f : g_failed.entries) f = FailedZip{};
  g_failed.count = 0;
  g_failed.next = 0;
}

int zip_import_folder(const char* folder) {
  if (download_busy() || !folder) return 0;
  char host[kMappedPathMax];
  const char* root = fs_map_path(folder, host, sizeof host);
  if (!root) return 0;
  DirHandle dir(opendir(root));
  if (!dir) return 0;
  std::vector<std::string> names;
  while (struct dirent* e = readdir(dir.get())) {
    size_t n = std::strlen(e->d_name);
    if (n < 5 || n >= kZipImportNameSize || e->d_name[0] == '.' || !ends_with_zip(e->d_name, n)) continue;
    if (fb2_is_zipped(e->d_name)) continue;  // a book, read as it is
    std::string path = std::string(root) + "/" + e->d_name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || remembered_failure(path.c_str(), st)) continue;
    names.emplace_back(e->d_name);
  }
  dir.reset();
  // Directory order is arbitrary: the first 16 by name, the rest next time.
  std::sort(names.begin(), names.end());
  if (names.size() > kZipImportMax) names.resize(kZipImportMax);
  int unpacked = 0;
  for (const std::string& name : names) {
    std::string archive = std::string(root) + "/" + name;
    std::string target = archive.substr(0, archive.size() - 4);
    bool made = mkdir(target.c_str(), 0755) == 0;
    if (!made && errno != EEXIST) {
      zip_import_remember_failure(archive.c_str());
      continue;
    }
    std::atomic<int>& cancel = download_cancel_flag();
    int saved = cancel.exchange(0);
    ZipExtractResult r = zip_extract_audio_walk(archive.c_str(), target.c_str());
    cancel.store(saved);
    if (r.count >= 1) unpacked++;
    if (r.count >= 1 && r.complete) {
      std::remove(archive.c_str());
      continue;
    }
    // Kept: nothing, or only part of it, came out. An empty new folder goes.
    if (made && r.count < 1) rmdir(target.c_str());
    zip_import_remember_failure(archive.c_str());
  }
  return unpacked;
}
