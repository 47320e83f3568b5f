// Book covers: extracted once at 300 x 420 into the cover cache, scaled per
// tile and kept in a small memory cache. While the home screen draws, tiles
// whose covers are not cached yet are queued (at most 12) and the main loop
// fills them in between input checks.
#pragma once
#include <cstdint>
#include <cstddef>

constexpr int kTileQueueMax = 12;
constexpr size_t kTilePathSize = 4096;

struct TileLoad {
  uint32_t kind;  // LibraryKind
  uint32_t x, y, w, h;
  char path[kTilePathSize];
};

// The cover scaled to w x h into pixels (w x h bytes). 1: delivered; 0: no
// cover to show; -1: it must be extracted but allow_extract is false.
int32_t cover_get(const char* path, size_t path_length, uint32_t kind, uint32_t w, uint32_t h, uint8_t* pixels,
                  uint64_t* size, bool allow_extract);
// The queued tiles of the last home-screen draw and their count.
const TileLoad* cover_tile_queue(int* count);
void cover_tile_queue_clear();
