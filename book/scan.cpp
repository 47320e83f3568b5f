// The library scan and its metadata cache. See scan.h.
//
// The cache is an append-only array of owned texts plus an open-addressing
// index of 65,536 slots (FNV-1a 32 of the path, low 16 bits, linear probing,
// slot = entry number + 1). Entries of files that have gone stay for the
// life of the process and in the file. When the index is full no further
// path is cached: such files are read again on every scan instead of
// growing the cache without bound.
#include "book/scan.h"
#include "platform/file_handle.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "book/book.h"
#include "book/convert/convert.h"
#include "book/convert/fb2.h"
#include "book/epub.h"
#include "book/fixed.h"
#include "book/position.h"
#include "book/zip.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"

namespace {

constexpr const char* kScanCacheName = "scan-cache.tsv";
constexpr const char* kDictionariesPart = "/dictionaries/";
// The notes exports live in the documents folder's own "Clippings" folder:
// they are not books (opening one and exporting its empty notes would
// replace a real export).
constexpr const char* kClippingsFolderName = "Clippings";

struct ScanCacheEntry {
  std::string path;
  int64_t mtime;
  int64_t size;
  std::string title;
  std::string author;
};

struct ScanState {
  LibraryEntry* entries = nullptr;
  uint64_t count = 0;
  std::string root;
  uint64_t capacity = 0;
  std::vector<ScanCacheEntry> cache;
  std::vector<uint32_t> slots;  // kScanCacheSlots, entry number + 1
  bool cache_loaded = false;
  bool cache_dirty = false;
};

ScanState g_scan;
// Kept apart from the table: registered before any scan, never reset.
int64_t (*g_last_listened)(const char* path) = nullptr;

struct KindRule {
  const char* extension;
  uint32_t kind;
};

const KindRule kKindRules[] = {
    {"epub", kKindEpub},      {"mp3", kKindAudio},      {"m4b", kKindAudio},      {"m4a", kKindAudio},
    {"ogg", kKindAudio},      {"oga", kKindAudio},      {"opus", kKindAudio},     {"flac", kKindAudio},
    {"wav", kKindAudio},      {"aac", kKindAudio},      {"pdf", kKindPdf},        {"mobi", kKindOtherBook},
    {"azw3", kKindOtherBook}, {"cbz", kKindOtherBook},  {"txt", kKindOtherBook},  {"fb2", kKindOtherBook},
    {"azw", kKindOtherBook},  {"prc", kKindOtherBook},   {"mp4", kKindAudio},
};

uint32_t fnv1a32(const char* s, size_t n) {
  uint32_t h = 0x811c9dc5u;
  for (size_t i = 0; i < n; ++i) {
    h ^= static_cast<unsigned char>(s[i]);
    h *= 16777619u;
  }
  return h;
}

bool blank(const char* s) {
  for (; *s; ++s)
    if (*s != ' ' && *s != '\t') return false;
  return true;
}

// TAB, CR or LF would break the line format of the cache file.
bool tsv_safe(const std::string& s) { return s.find_first_of("\t\r\n") == std::string::npos; }

void ensure_slots() {
  if (g_scan.slots.empty()) g_scan.slots.assign(kScanCacheSlots, 0);
}

// The index slot of path: the one that holds it, else the empty one where it
// would go; kScanCacheSlots when the index is full without it.
uint32_t cache_slot(const char* path, size_t n) {
  ensure_slots();
  uint32_t slot = fnv1a32(path, n) & (kScanCacheSlots - 1);
  for (uint32_t probes = 0; probes < kScanCacheSlots; ++probes) {
    uint32_t v = g_scan.slots[slot];
    if (v == 0 || g_scan.cache[v - 1].path == std::string_view(path, n)) return slot;
    slot = (slot + 1) & (kScanCacheSlots - 1);
  }
  return kScanCacheSlots;
}

// The cache entry of path, or -1.
int64_t cache_find(const char* path, size_t n) {
  uint32_t slot = cache_slot(path, n);
  return slot < kScanCacheSlots ? int64_t(g_scan.slots[slot]) - 1 : -1;
}

void cache_path(char* out, size_t cap) {
  std::snprintf(out, cap, "%s/%s", book_state_folder(), kScanCacheName);
}

// Replace the cache file whole; false when the old file had to be kept.
bool cache_write() {
  char path[kStatePathSize], temp[kTempPathSize];
  cache_path(path, sizeof path);
  if (!file_temp_path(temp, path)[0]) return false;
  FILE* f = file_open_temp(temp, path);
  if (!f) return false;
  for (const ScanCacheEntry& e : g_scan.cache) {
    if (!tsv_safe(e.path) || !tsv_safe(e.title) || !tsv_safe(e.author)) continue;
    std::fprintf(f, "%s\t%lld\t%lld\t%s\t%s\n", e.path.c_str(), static_cast<long long>(e.mtime),
                 static_cast<long long>(e.size), e.title.c_str(), e.author.c_str());
  }
  return file_commit_temp(f, temp, path);
}

// Title and author from the file itself (kind as library_kind_of gives it);
// either may stay empty.
void read_metadata(const char* path, uint32_t kind, char* title, char* author) {
  title[0] = author[0] = 0;
  if (kind == kKindAudio) return;
  if (kind == kKindEpub) {
    BookZip zip;
    if (!book_zip_open(&zip, path)) return;
    char package_path[kLibraryPathSize];
    ZipBytes package = epub_find_opf(zip, package_path);
    if (package) {
      // Read into a record of its own: the open book keeps its metadata.
      BookMeta meta;
      opf_read_metadata_into(package.c_str(), &meta);
      book_copy_text(title, kLibraryTitleSize, meta.title, std::strlen(meta.title));
      book_copy_text(author, kLibraryAuthorSize, meta.author, std::strlen(meta.author));
    }
    book_zip_close(&zip);
  } else if (kind == kKindPdf) {
    fixed_read_title_author(path, title, kLibraryTitleSize, author, kLibraryAuthorSize);
  } else {
    convert_read_title_author(path, title, kLibraryTitleSize, author, kLibraryAuthorSize);
  }
  if (blank(title)) title[0] = 0;
}

bool grow_table() {
  uint64_t capacity = g_scan.capacity ? g_scan.capacity * 2 : kLibraryFirstCapacity;
  if (capacity > kLibraryMaxEntries) capacity = kLibraryMaxEntries;
  void* grown = std::realloc(g_scan.entries, capacity * sizeof(LibraryEntry));
  if (!grown) return false;
  g_scan.entries = static_cast<LibraryEntry*>(grown);
  g_scan.capacity = capacity;
  return true;
}

void add_file(const char* path, size_t path_length, const struct stat& st, uint32_t kind) {
  if (g_scan.count == g_scan.capacity && !grow_table()) return;
  LibraryEntry& entry = g_scan.entries[g_scan.count];
  std::memset(&entry, 0, sizeof entry);
  std::memcpy(entry.path, path, path_length + 1);
  const char* name = path_file_name(path);
  book_copy_text(entry.title, sizeof entry.title, name, std::strlen(name));
  entry.kind = kind;
  scan_cache_load();
  int64_t mtime = st.st_mtime, size = st.st_size;
  int64_t found = cache_find(path, path_length);
  if (found >= 0 && g_scan.cache[found].mtime == mtime && g_scan.cache[found].size == size) {
    const ScanCacheEntry& c = g_scan.cache[found];
    if (!c.title.empty()) book_copy_text(entry.title, sizeof entry.title, c.title.data(), c.title.size());
    book_copy_text(entry.author, sizeof entry.author, c.author.data(), c.author.size());
  } else {
    char title[kLibraryTitleSize], author[kLibraryAuthorSize];
    read_metadata(path, kind, title, author);
    if (found >= 0) {
      ScanCacheEntry& c = g_scan.cache[found];
      c.mtime = mtime;
      c.size = size;
      c.title = title;
      c.author = author;
      g_scan.cache_dirty = true;
    } else {
      uint64_t before = g_scan.cache.size();
      scan_cache_put(path, mtime, size, title, author);
      if (g_scan.cache.size() != before) g_scan.cache_dirty = true;
    }
    if (title[0]) std::memcpy(entry.title, title, std::strlen(title) + 1);
    if (author[0]) std::memcpy(entry.author, author, std::strlen(author) + 1);
  }
  char pos_path[kStatePathSize];
  struct stat pos;
  if (book_state_file(pos_path, sizeof pos_path, path, ".pos") && fs_stat(pos_path, &pos) == 0)
    entry.last_read = pos.st_mtime;
  if (kind == kKindAudio) {
    // Listening counts as reading: an audiobook has no position file.
    int64_t listened = g_last_listened ? g_last_listened(path) : 0;
    if (listened > entry.last_read) entry.last_read = listened;
  }
  g_scan.count++;
}

// Status of a directory entry without following a link into a folder (a
// link to a folder above would walk the same tree again and again); a link
// to a file counts as that file.
bool entry_status(const char* path, struct stat* st, bool* is_folder) {
  char buffer[kMappedPathMax];
  const char* host = fs_map_path(path, buffer, sizeof buffer);
  if (!host || lstat(host, st) != 0) return false;
  if (S_ISLNK(st->st_mode)) {
    if (stat(host, st) != 0 || S_ISDIR(st->st_mode)) return false;
  }
  *is_folder = S_ISDIR(st->st_mode);
  return true;
}

}  // namespace

bool library_kind_of(const char* name, uint32_t* kind) {
  const char* dot = std::strrchr(name, '.');
  if (!dot) return false;
  if (fb2_is_zipped(name)) {
    *kind = kKindOtherBook;
    return true;
  }
  for (const KindRule& rule : kKindRules) {
    if (str_casecmp_ascii(dot + 1, rule.extension) == 0) {
      *kind = rule.kind;
      return true;
    }
  }
  return false;
}

void library_scan_dir(const char* folder, int depth) {
  if (depth > kLibraryMaxDepth || g_scan.count >= kLibraryMaxEntries) return;
  DirHandle dir(fs_opendir(folder));
  if (!dir) return;
  char path[kLibraryPathSize];
  while (struct dirent* d = readdir(dir.get())) {
    if (d->d_name[0] == '.') continue;
    int n = std::snprintf(path, sizeof path, "%s/%s", folder, d->d_name);
    if (n < 0 || static_cast<size_t>(n) >= sizeof path) continue;
    struct stat st;
    bool is_folder = false;
    if (!entry_status(path, &st, &is_folder)) continue;
    if (is_folder) {
      if (depth == 0 && std::strcmp(d->d_name, kClippingsFolderName) == 0) continue;
      library_scan_dir(path, depth + 1);
      if (g_scan.count >= kLibraryMaxEntries) return;
      continue;
    }
    if (!S_ISREG(st.st_mode)) continue;
    uint32_t kind = 0;
    if (!library_kind_of(d->d_name, &kind)) continue;
    if (kind != kKindAudio && std::strstr(path, kDictionariesPart)) continue;
    add_file(path, static_cast<size_t>(n), st, kind);
    if (g_scan.count >= kLibraryMaxEntries) return;
  }
}

bool library_scan_is_today(const LibraryEntry& e) {
  const char* name = path_file_name(e.path);
  return std::strncmp(name, "Today-", 6) == 0 || std::strncmp(name, "Today_", 6) == 0;
}

int library_scan_compare_named(const LibraryEntry& a, bool today_a, const char* name_a, const LibraryEntry& b,
                               bool today_b, const char* name_b) {
  if (today_a != today_b) return today_a ? -1 : 1;
  if (a.last_read != b.last_read) return a.last_read > b.last_read ? -1 : 1;
  return str_casecmp_ascii(name_a, name_b);
}

int library_scan_compare(const LibraryEntry& a, const LibraryEntry& b) {
  return library_scan_compare_named(a, library_scan_is_today(a), a.title, b, library_scan_is_today(b), b.title);
}

uint64_t library_scan(const char* root) {
  g_scan.count = 0;
  g_scan.root = root;
  library_scan_dir(root, 0);
  // A failed write leaves the cache dirty, so the next scan tries again.
  if (g_scan.cache_dirty) g_scan.cache_dirty = !cache_write();
  // Sort indexes, then move each 4880-byte entry once.
  uint64_t n = g_scan.count;
  if (n > 1) {
    std::vector<uint32_t> order(n);
    for (uint64_t i = 0; i < n; ++i) order[i] = static_cast<uint32_t>(i);
    const LibraryEntry* e = g_scan.entries;
    std::stable_sort(order.begin(), order.end(),
                     [e](uint32_t a, uint32_t b) { return library_scan_compare(e[a], e[b]) < 0; });
    auto* sorted = static_cast<LibraryEntry*>(std::malloc(g_scan.capacity * sizeof(LibraryEntry)));
    if (sorted) {
      for (uint64_t i = 0; i < n; ++i) std::memcpy(&sorted[i], &e[order[i]], sizeof(LibraryEntry));
      std::free(g_scan.entries);
      g_scan.entries = sorted;
    }
  }
  return n;
}

void library_scan_set_listened_hook(int64_t (*last_listened)(const char* path)) {
  g_last_listened = last_listened;
}

LibraryEntry* library_scan_entries() { return g_scan.entries; }
uint64_t library_scan_count() { return g_scan.count; }
const char* library_scan_root() { return g_scan.root.c_str(); }

int64_t library_scan_find(const char* path) {
  for (uint64_t i = 0; i < g_scan.count; ++i)
    if (std::strcmp(g_scan.entries[i].path, path) == 0) return static_cast<int64_t>(i);
  return -1;
}

void scan_cache_load() {
  if (g_scan.cache_loaded) return;
  g_scan.cache_loaded = true;
  char path[kStatePathSize];
  cache_path(path, sizeof path);
  FILE* f = fs_fopen(path, "rb");
  if (!f) return;
  FileHandle holder(f);
  char line[kScanCacheLineMax + 1];
  while (std::fgets(line, sizeof line, f)) {
    line[std::strcspn(line, "\r\n")] = 0;
    char* fields[5];
    char* p = line;
    int count = 0;
    for (; count < 4; ++count) {
      fields[count] = p;
      char* tab = std::strchr(p, '\t');
      if (!tab) break;
      *tab = 0;
      p = tab + 1;
    }
    if (count < 4) continue;
    fields[4] = p;
    if (char* tab = std::strchr(p, '\t')) *tab = 0;
    char* end = nullptr;
    long long mtime = std::strtoll(fields[1], &end, 10);
    if (end == fields[1] || *end) continue;
    long long size = std::strtoll(fields[2], &end, 10);
    if (end == fields[2] || *end) continue;
    scan_cache_put(fields[0], mtime, size, fields[3], fields[4]);
  }
}

void scan_cache_put(const char* path, int64_t mtime, int64_t size, const char* title, const char* author) {
  size_t n = std::strlen(path);
  uint32_t slot = cache_slot(path, n);
  if (slot == kScanCacheSlots) return;  // index full: not cached (see the top of this file)
  g_scan.cache.push_back({std::string(path, n), mtime, size, title ? title : "", author ? author : ""});
  g_scan.slots[slot] = static_cast<uint32_t>(g_scan.cache.size());
}

uint64_t scan_cache_count() { return g_scan.cache.size(); }

void scan_cache_reset() {
  g_scan.cache.clear();
  g_scan.slots.clear();
  g_scan.cache_loaded = false;
  g_scan.cache_dirty = false;
  g_scan.count = 0;
  g_scan.root.clear();
}
