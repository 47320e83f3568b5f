// Covers and the cover cache. See cover.h.
//
// A cover file is trusted only at its exact length: anything else (a cut
// write, a file of another program) is ignored and the cover extracted again.
// The permanent "no cover" marker is written only when the book was there,
// readable and unchanged across the failed extraction; a book still being
// copied in, or gone, is tried again later.
#include "library/cover.h"
#include "platform/file_handle.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "book/cover.h"
#include "book/fixed.h"
#include "book/scan.h"
#include "display/framebuffer.h"
#include "display/text.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "platform/wyhash.h"
#include "ui/text_fit.h"

namespace {

constexpr size_t kTitleLineMax = 118;
constexpr int kPlaceholderMinSize = 20;
constexpr int kPlaceholderPad = 10;
constexpr int kPlaceholderBottom = 12;

struct CoverSlot {
  uint64_t hash;
  uint8_t* pixels;  // owned
  uint64_t size;
  uint32_t w, h;
  uint32_t stamp;
};

struct CoverState {
  CoverSlot slots[kCoverSlots];
  uint32_t use_counter;
  TileLoad queue[kTileQueueMax];
  int queue_count;
  bool deferred;
  uint64_t extractions;
};

CoverState g_cover;

struct Freer {
  void operator()(void* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<uint8_t, Freer>;

uint64_t cover_key(const char* path, size_t length) { return wyhash(path, length, 0); }

// Bytes read from the cover file: 0 empty, kCoverBytes whole, anything else
// (missing, short, long) -1.
int64_t read_cover_file(const char* file, uint8_t* out) {
  FILE* f = fs_fopen(file, "rb");
  if (!f) return -1;
  FileHandle holder(f);
  size_t n = std::fread(out, 1, kCoverBytes, f);
  if (n == kCoverBytes) {
    uint8_t extra;
    return std::fread(&extra, 1, 1, f) == 0 ? static_cast<int64_t>(n) : -1;
  }
  return n == 0 && std::feof(f) ? 0 : -1;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_size == b.st_size && a.st_mtime == b.st_mtime && a.st_ino == b.st_ino;
}

// The title as text lines inside a white tile.
void draw_placeholder(const char* title, size_t title_length, int x, int y, int w, int h, bool new_band) {
  fb_fill_rect(x, y, w, h, 255);
  int size = w / 6;
  if (size < kPlaceholderMinSize) size = kPlaceholderMinSize;
  int line_height = size + size / 4;
  size_t length = cover_title_without_extension(title, title_length);
  float max_width = static_cast<float>(w - 2 * kPlaceholderPad);
  int bottom = y + h - kPlaceholderBottom;

  // Lines broken at spaces; each drawn as soon as it is complete.
  char line[kTitleLineMax + 1];
  size_t line_length = 0;
  int baseline = y + h / 4;
  // The band would cover the first line of a short tile.
  if (new_band && baseline - size < y + kNewBandHeight) baseline = y + kNewBandHeight + size;
  bool stopped = false;
  auto flush = [&](bool last) {
    if (line_length == 0 || stopped) return;
    line[line_length] = 0;
    bool fits = last ? baseline <= bottom : baseline + line_height <= bottom;
    if (!fits) {
      stopped = true;
      return;
    }
    // A word wider than the tile (a long file name) is cut to it: text
    // outside the tile would stay beside the cover drawn over it later, or
    // run into the next tile.
    char shown[kTitleLineMax + 4];
    ui_text_cut_to_width(shown, sizeof shown, line, line_length, kStyleRegular, size, static_cast<int>(max_width));
    text_draw(shown, kStyleRegular, size, static_cast<float>(x + kPlaceholderPad), static_cast<float>(baseline));
    baseline += line_height;
    line_length = 0;
  };
  size_t i = 0;
  while (i < length && !stopped) {
    while (i < length && title[i] == ' ') ++i;
    size_t start = i;
    while (i < length && title[i] != ' ') ++i;
    size_t word_length = i - start;
    if (word_length == 0 || word_length > kTitleLineMax) continue;
    char candidate[kTitleLineMax * 2 + 2];
    size_t n = 0;
    if (line_length) {
      std::memcpy(candidate, line, line_length);
      candidate[line_length] = ' ';
      n = line_length + 1;
    }
    std::memcpy(candidate + n, title + start, word_length);
    candidate[n + word_length] = 0;
    bool fits = n + word_length <= kTitleLineMax && text_width(candidate, kStyleRegular, size) <= max_width;
    if (fits || line_length == 0) {
      // A single word wider than the tile keeps a line of its own.
      std::memcpy(line, candidate, n + word_length);
      line_length = n + word_length;
      continue;
    }
    flush(false);
    std::memcpy(line, title + start, word_length);
    line_length = word_length;
  }
  flush(true);
}

}  // namespace

size_t cover_title_without_extension(const char* title, size_t length) {
  for (size_t i = length; i-- > 0;) {
    if (title[i] != '.') continue;
    return i > 0 && length - i <= 5 ? i : length;
  }
  return length;
}

bool cover_file_path(const char* path, size_t path_length, char* out, size_t cap) {
  int n = std::snprintf(out, cap, "%s/%llx.c", kCoverFolder,
                        static_cast<unsigned long long>(cover_key(path, path_length)));
  return n > 0 && static_cast<size_t>(n) < cap;
}

void cover_slot_store(uint64_t hash, uint32_t w, uint32_t h, const uint8_t* pixels, uint64_t size) {
  CoverSlot* chosen = nullptr;
  for (CoverSlot& s : g_cover.slots) {
    if (!s.pixels) {
      chosen = &s;
      break;
    }
  }
  if (!chosen) {
    chosen = &g_cover.slots[0];
    for (CoverSlot& s : g_cover.slots)
      if (s.stamp < chosen->stamp) chosen = &s;
  }
  if (!chosen->pixels || chosen->size != size) {
    std::free(chosen->pixels);
    chosen->pixels = static_cast<uint8_t*>(std::malloc(size));
    if (!chosen->pixels) {
      *chosen = CoverSlot{};
      return;
    }
  }
  std::memcpy(chosen->pixels, pixels, size);
  chosen->hash = hash;
  chosen->w = w;
  chosen->h = h;
  chosen->size = size;
  chosen->stamp = ++g_cover.use_counter;
}

int32_t cover_get(const char* path, size_t path_length, uint32_t kind, uint32_t w, uint32_t h, uint8_t* pixels,
                  uint64_t* size, bool allow_extract) {
  if (!path || !pixels || w < 1 || h < 1) return 0;
  uint64_t bytes = static_cast<uint64_t>(w) * h;
  if (size) *size = bytes;
  uint64_t hash = cover_key(path, path_length);
  for (CoverSlot& s : g_cover.slots) {
    if (s.pixels && s.hash == hash && s.w == w && s.h == h) {
      s.stamp = ++g_cover.use_counter;
      std::memcpy(pixels, s.pixels, bytes);
      return 1;
    }
  }
  Buffer work(static_cast<uint8_t*>(std::malloc(kCoverBytes)));
  if (!work) return 0;
  char file[kMappedPathMax];
  if (!cover_file_path(path, path_length, file, sizeof file)) return 0;
  int64_t got = read_cover_file(file, work.get());
  if (got == 0) return 0;
  if (got != static_cast<int64_t>(kCoverBytes)) {
    if (kind == kKindAudio) return 0;
    if (!allow_extract) return -1;
    char book[kLibraryPathSize];
    size_t n = path_length < sizeof book - 1 ? path_length : sizeof book - 1;
    std::memcpy(book, path, n);
    book[n] = 0;
    struct stat before, after;
    bool present = fs_stat(book, &before) == 0;
    g_cover.extractions++;
    int drawn = kind == kKindEpub ? epub_cover(book, work.get(), kCoverWidth, kCoverHeight)
                                  : document_cover(book, work.get(), kCoverWidth, kCoverHeight);
    fs_mkdir(kCoverFolder, 0755);
    if (!drawn) {
      bool settled = present && fs_access(book, R_OK) == 0 && fs_stat(book, &after) == 0 && same_file(before, after);
      if (settled) file_write_atomic(file, "", 0);
      return 0;
    }
    file_write_atomic(file, work.get(), kCoverBytes);
  }
  image_scale_into_box(work.get(), kCoverWidth, kCoverHeight, pixels, static_cast<int>(w), static_cast<int>(h));
  cover_slot_store(hash, w, h, pixels, bytes);
  return 1;
}

void cover_tile_draw(const char* path, size_t path_length, uint32_t kind, const char* title, size_t title_length,
                     int x, int y, int w, int h, bool new_band) {
  if (w < 1 || h < 1) return;
  Buffer pixels(static_cast<uint8_t*>(std::malloc(static_cast<size_t>(w) * h)));
  if (!pixels) return;
  uint64_t size = 0;
  int32_t got = cover_get(path, path_length, kind, static_cast<uint32_t>(w), static_cast<uint32_t>(h),
                          pixels.get(), &size, !g_cover.deferred);
  if (got == -1 && path_length < kTilePathSize && g_cover.queue_count < kTileQueueMax && x >= 0 && y >= 0) {
    TileLoad& t = g_cover.queue[g_cover.queue_count++];
    t.kind = kind;
    t.x = static_cast<uint32_t>(x);
    t.y = static_cast<uint32_t>(y);
    t.w = static_cast<uint32_t>(w);
    t.h = static_cast<uint32_t>(h);
    t.new_band = new_band;
    std::memcpy(t.path, path, path_length);
    t.path[path_length] = 0;
  }
  if (got == 1) {
    fb_blit(pixels.get(), w, h, x, y);
    fb_set_class_rect(x, y, w, h, kPixelPicture);
  } else {
    draw_placeholder(title, title_length, x, y, w, h, new_band);
  }
  fb_rect_outline(x, y, w, h, 1);
  if (new_band) cover_new_band_draw(x, y, w);
}

void cover_new_band_draw(int x, int top, int w) {
  fb_fill_rect(x, top, w, kNewBandHeight, 255);
  float text_w = text_width("NEW", kStyleUiSemibold, 28);
  text_draw("NEW", kStyleUiSemibold, 28, x + (w - text_w) / 2, top + 33);
  fb_invert_rect(x, top, w, kNewBandHeight);
}

void cover_set_deferred(bool deferred) { g_cover.deferred = deferred; }
bool cover_deferred() { return g_cover.deferred; }

const TileLoad* cover_tile_queue(int* count) {
  *count = g_cover.queue_count;
  return g_cover.queue;
}

void cover_tile_queue_clear() { g_cover.queue_count = 0; }

void cover_memory_reset() {
  for (CoverSlot& s : g_cover.slots) {
    std::free(s.pixels);
    s = CoverSlot{};
  }
  g_cover.use_counter = 0;
}

uint64_t cover_extractions() { return g_cover.extractions; }
