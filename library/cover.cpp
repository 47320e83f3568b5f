#include "library/cover.h"

// Placeholder until covers land: no book has a cover yet.
int32_t cover_get(const char*, size_t, uint32_t, uint32_t, uint32_t, uint8_t*, uint64_t*, bool) { return 0; }

// Placeholder until covers land: nothing is ever queued.
const TileLoad* cover_tile_queue(int* count) {
  *count = 0;
  return nullptr;
}

void cover_tile_queue_clear() {}
