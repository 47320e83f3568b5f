// The library scan: every book and audio file under the documents folder as
// one LibraryEntry (at most 10,000; the table starts at 128 and doubles),
// with title and author from the file's own metadata. Metadata is kept in
// "scan-cache.tsv" of the state folder, keyed by path, size and modification
// time, so an unchanged file is opened only once. The entry table is rebuilt
// by every scan; a pointer into it is valid until the next scan.
// Application thread only.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint64_t kLibraryMaxEntries = 10000;
constexpr uint64_t kLibraryFirstCapacity = 128;
constexpr size_t kLibraryPathSize = 4096;
constexpr size_t kLibraryTitleSize = 512;
constexpr size_t kLibraryAuthorSize = 256;
constexpr int kLibraryMaxDepth = 24;
constexpr uint32_t kScanCacheSlots = 65536;
constexpr size_t kScanCacheLineMax = 5999;

enum LibraryKind : uint32_t {
  kKindEpub = 0,
  kKindAudio = 1,
  kKindPdf = 2,
  kKindOtherBook = 3,
};

struct LibraryEntry {
  char path[kLibraryPathSize];    // device path
  char title[kLibraryTitleSize];  // the file name until a title is read
  char author[kLibraryAuthorSize];
  int64_t last_read;  // mtime of the book's ".pos" file (of an audio file, when it was last listened to), 0 when none
  uint32_t kind;      // LibraryKind
};
static_assert(sizeof(LibraryEntry) == 4880, "a LibraryEntry is 4880 bytes");

// Scan root (a device path), save the cache when it changed, sort; the count.
uint64_t library_scan(const char* root);
// The recursive walk under folder (depth 0 at the root).
void library_scan_dir(const char* folder, int depth);
// Order of the scan table: "Today-"/"Today_" files first, then the most
// recently read, then titles without regard to ASCII case. Negative, 0 or
// positive like strcmp.
int library_scan_compare(const LibraryEntry& a, const LibraryEntry& b);
// The same order for entries shown under other names than their titles;
// today_a and today_b are library_scan_is_today of each, which callers that
// sort many times keep at hand.
int library_scan_compare_named(const LibraryEntry& a, bool today_a, const char* name_a, const LibraryEntry& b,
                               bool today_b, const char* name_b);
// Whether the entry's file name begins "Today-" or "Today_" (the day's
// edition, which leads the order).
bool library_scan_is_today(const LibraryEntry& e);
// The first entry of the last scan (null before any scan) and the count.
LibraryEntry* library_scan_entries();
uint64_t library_scan_count();
// The root folder of the last scan, as it was given ("" before any scan):
// files directly in it are loose files, not parts of a folder's book.
const char* library_scan_root();
// The index of the entry with that path in the last scan, or -1: a screen
// that kept an index across a rescan finds its book again by path.
int64_t library_scan_find(const char* path);
// When the audio file at path was last listened to (seconds since the epoch,
// 0 when never), asked of the audio layer above, which registers it at start;
// unset, audio files go by their position file alone.
void library_scan_set_listened_hook(int64_t (*last_listened)(const char* path));
// The kind of a file name by its extension; false for files never listed.
// The audio kinds are also the ones the player goes on to in a folder.
bool library_kind_of(const char* name, uint32_t* kind);

// Load "scan-cache.tsv" (the first call only).
void scan_cache_load();
// Append an entry (null title or author: empty) and index it; a path already
// indexed is taken over by the new entry.
void scan_cache_put(const char* path, int64_t mtime, int64_t size, const char* title, const char* author);
// Entries of the cache (for tests).
uint64_t scan_cache_count();
// Forget the cache and the table, as at process start (for tests).
void scan_cache_reset();
