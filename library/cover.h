// Book covers: extracted once at 300 x 420 grey pixels into the cover cache
// folder "/mnt/us/fv/state/covers" ("<key>.c", the key being the Wyhash of
// the book path in hex; an empty file records a book without a cover), scaled
// per tile and kept in a memory cache of 14 slots. While the home screen
// draws, extraction is deferred: tiles whose covers are not cached yet are
// queued (at most 12) and the main loop fills them in between input checks.
// Application thread only.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int kTileQueueMax = 12;
constexpr size_t kTilePathSize = 4096;
constexpr int kCoverWidth = 300;
constexpr int kCoverHeight = 420;
constexpr size_t kCoverBytes = static_cast<size_t>(kCoverWidth) * kCoverHeight;
constexpr int kCoverSlots = 14;
constexpr const char* kCoverFolder = "/mnt/us/fv/state/covers";

struct TileLoad {
  uint32_t kind;  // LibraryKind
  uint32_t x, y, w, h;
  bool new_band;  // the tile carries the NEW band, drawn again over the cover
  char path[kTilePathSize];
};

// The cover scaled to w x h into pixels (w x h bytes; *size is set to that).
// 1: delivered; 0: no cover to show (none, extraction failed, no memory);
// -1: it must be extracted but allow_extract is false.
int32_t cover_get(const char* path, size_t path_length, uint32_t kind, uint32_t w, uint32_t h, uint8_t* pixels,
                  uint64_t* size, bool allow_extract);
// Put a copy of scaled pixels into the memory cache (least recently used
// slot when all are taken).
void cover_slot_store(uint64_t hash, uint32_t w, uint32_t h, const uint8_t* pixels, uint64_t size);
// One tile: the cover, or the title as a placeholder (queued for the main
// loop while extraction is deferred), inside a 1 px black frame; with
// new_band, the NEW band over its top (a placeholder's title starts below it).
void cover_tile_draw(const char* path, size_t path_length, uint32_t kind, const char* title, size_t title_length,
                     int x, int y, int w, int h, bool new_band = false);
// The 44 px NEW band of a book not opened yet, across a tile's top.
constexpr int kNewBandHeight = 44;
void cover_new_band_draw(int x, int top, int w);
// Extraction is deferred (tiles queued) while this is set.
void cover_set_deferred(bool deferred);
bool cover_deferred();
// The queued tiles of the last home-screen draw and their count.
const TileLoad* cover_tile_queue(int* count);
void cover_tile_queue_clear();
// "<folder>/<key>.c" for a book path into out; false when it does not fit.
bool cover_file_path(const char* path, size_t path_length, char* out, size_t cap);
// The placeholder's text: the title without a short extension (its last "."
// within the last 5 bytes and not the first byte); its length.
size_t cover_title_without_extension(const char* title, size_t length);
// Empty the memory cache (tests and benchmarks).
void cover_memory_reset();
// Extractions run so far in this process (tests and benchmarks).
uint64_t cover_extractions();
