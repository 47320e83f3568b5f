// A saved file is trusted only after every field has been checked against
// the open book: the counts against the file's length (before anything is
// allocated), word ranges against the word count, split offsets against the
// words' texts, positions for being finite, page starts for rising. Anything
// else means a fresh pagination, never an error.
#include "platform/file_handle.h"
#include "reader/saved_layout.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "book/book.h"
#include "display/framebuffer.h"
#include "display/text.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "platform/wyhash.h"
#include "reader/layout.h"
#include "ui/font_choice.h"

namespace {

constexpr uint64_t kIdentityFactor = 1000003;
constexpr size_t kReadChunkLines = 2048;

void put_u16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put_u32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put_u64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put_f32(uint8_t* p, float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  put_u32(p, bits);
}
uint16_t get_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t get_u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t get_u64(const uint8_t* p) { return get_u32(p) | (static_cast<uint64_t>(get_u32(p + 4)) << 32); }
float get_f32(const uint8_t* p) {
  uint32_t bits = get_u32(p);
  float v;
  std::memcpy(&v, &bits, 4);
  return v;
}

// Sign-extended from 32 bits, as the key takes the settings.
uint64_t widen(int32_t v) { return static_cast<uint64_t>(static_cast<int64_t>(v)); }

// The saved file of book_path when it is valid for the present conditions;
// false (with the counts reset once anything was replaced) otherwise.
bool layout_read_file(const char* book_path, int64_t file_key) {
  char path[kLayPathSize];
  layout_cache_path(path, book_path);
  if (!path[0]) return false;
  FileHandle file(fs_fopen(path, "rb"));
  if (!file) return false;

  uint8_t header[kLayHeaderSize];
  if (std::fread(header, 1, sizeof header, file.get()) != sizeof header) return false;
  if (std::memcmp(header, "FVLO", 4) != 0) return false;
  uint32_t line_count = get_u32(header + 4);
  uint32_t page_count = get_u32(header + 8);
  if (get_u64(header + 16) != layout_key(file_key)) return false;
  if (line_count < 1 || line_count > kLayMaxLines || page_count < 1 || page_count > line_count) return false;
  // The counts must fit the file before anything is allocated for them.
  struct stat st;
  if (fstat(fileno(file.get()), &st) != 0) return false;
  uint64_t need = kLayHeaderSize + static_cast<uint64_t>(line_count) * kLayLineSize + uint64_t{page_count} * 4;
  if (static_cast<uint64_t>(st.st_size) < need) return false;

  Layout& lay = layout();
  lay.line_count = 0;
  lay.page_count = 0;
  if (layout_reserve_lines(line_count) != kLayoutOk || layout_reserve_pages(page_count) != kLayoutOk) return false;

  const Word* words = book_words();
  const uint64_t word_count = words ? book_word_count() : 0;
  std::vector<uint8_t> chunk(kReadChunkLines * kLayLineSize);
  uint32_t done = 0;
  while (done < line_count) {
    uint32_t n = line_count - done < kReadChunkLines ? line_count - done : static_cast<uint32_t>(kReadChunkLines);
    if (std::fread(chunk.data(), kLayLineSize, n, file.get()) != n) return false;
    for (uint32_t r = 0; r < n; r++) {
      const uint8_t* rec = chunk.data() + r * kLayLineSize;
      LayoutLine line;
      line.first_word = get_u32(rec);
      line.end_word = get_u32(rec + 4);
      line.y = get_f32(rec + 8);
      line.width = get_f32(rec + 12);
      line.gap_count = get_u16(rec + 16);
      line.first_offset = get_u16(rec + 18);
      line.split_len = get_u16(rec + 20);
      line.justify = rec[22] != 0;
      if (line.first_word >= line.end_word || line.end_word > word_count) return false;
      // Lines follow the word stream; the page search relies on it.
      if (lay.line_count > 0 && line.first_word < lay.lines[lay.line_count - 1].first_word) return false;
      if (!std::isfinite(line.y) || !std::isfinite(line.width)) return false;
      if (line.first_offset && line.first_offset >= std::strlen(words[line.first_word].text)) return false;
      if (line.split_len) {
        uint64_t last = line.end_word - 1;
        size_t last_len = std::strlen(words[last].text);
        // The shown head ends inside the last word, after the first line's start.
        if (line.split_len >= last_len) return false;
        if (last == line.first_word && line.split_len <= line.first_offset) return false;
      }
      lay.lines[lay.line_count++] = line;
    }
    done += n;
  }

  uint8_t start[4];
  if (std::fread(start, 1, 4, file.get()) != 4 || get_u32(start) != 0) return false;
  lay.page_starts[lay.page_count++] = 0;
  for (uint32_t p = 1; p < page_count; p++) {
    if (std::fread(start, 1, 4, file.get()) != 4) return false;
    uint32_t value = get_u32(start);
    if (value >= line_count || value <= lay.page_starts[lay.page_count - 1]) return false;
    lay.page_starts[lay.page_count++] = value;
  }
  return true;
}

}  // namespace

int64_t file_identity_key(const char* path) {
  int64_t size = file_size(path);
  int64_t mtime = file_mtime(path);
  // Unsigned arithmetic wraps where the signed product would overflow.
  uint64_t key = static_cast<uint64_t>(size) * kIdentityFactor + static_cast<uint64_t>(mtime);
  return static_cast<int64_t>(key);
}

uint64_t layout_key(int64_t file_key) {
  WyhashStream stream;
  wyhash_stream_init(&stream, kLayKeyLaneStart);
  uint8_t bytes[56];
  put_u64(bytes, static_cast<uint64_t>(file_key));
  wyhash_stream_update(&stream, bytes, 8);

  char font[kTextFontPrefixMax + 1];
  font_choice_get(font, sizeof font);
  wyhash_stream_update(&stream, font, std::strlen(font));

  const LayoutParams& params = layout().params;
  put_u64(bytes, widen(static_cast<int32_t>(params.font_size)));
  put_u64(bytes + 8, widen(static_cast<int32_t>(params.margin)));
  put_u64(bytes + 16, widen(params.line_spacing));
  put_u64(bytes + 24, params.left_align & 1u);
  put_u64(bytes + 32, widen(screen_width()));
  put_u64(bytes + 40, widen(screen_height()));
  put_u64(bytes + 48, book_word_count());
  wyhash_stream_update(&stream, bytes, 56);

  const char* language = book_language();
  if (language) wyhash_stream_update(&stream, language, std::strlen(language));
  put_u64(bytes, kLayoutRulesRevision);
  wyhash_stream_update(&stream, bytes, 8);
  return wyhash_stream_final(&stream);
}

char* layout_cache_path(char* out, const char* book_path) {
  out[0] = '\0';
  if (!book_path) return out;
  unsigned long long name = wyhash(book_path, std::strlen(book_path), 0);
  int n = std::snprintf(out, kLayPathSize, "%s/%llx.lay", kLayFolder, name);
  if (n < 0 || static_cast<size_t>(n) >= kLayPathSize) out[0] = '\0';
  return out;
}

void layout_load(const char* book_path, int64_t file_key) {
  Layout& lay = layout();
  if (layout_read_file(book_path, file_key)) return;
  // A pagination cut short by an error is kept for showing but never saved.
  lay.dirty = layout_paginate(lay.params.font_size) == kLayoutOk;
}

bool layout_save(const char* book_path, int64_t file_key) {
  Layout& lay = layout();
  if (!lay.dirty || book_is_fixed_layout() || lay.line_count == 0) return false;
  lay.dirty = 0;
  // A file the loader would refuse is not worth writing.
  if (lay.line_count > kLayMaxLines || lay.page_count > lay.line_count) return false;
  fs_mkdir(kLayFolder, 0755);
  char path[kLayPathSize];
  layout_cache_path(path, book_path);
  if (!path[0]) return false;

  std::vector<uint8_t> bytes(kLayHeaderSize + lay.line_count * kLayLineSize + lay.page_count * 4);
  uint8_t* p = bytes.data();
  std::memcpy(p, "FVLO", 4);
  put_u32(p + 4, static_cast<uint32_t>(lay.line_count));
  put_u32(p + 8, static_cast<uint32_t>(lay.page_count));
  put_u32(p + 12, 0);
  put_u64(p + 16, layout_key(file_key));
  p += kLayHeaderSize;
  for (uint64_t k = 0; k < lay.line_count; k++, p += kLayLineSize) {
    const LayoutLine& line = lay.lines[k];
    put_u32(p, static_cast<uint32_t>(line.first_word));
    put_u32(p + 4, static_cast<uint32_t>(line.end_word));
    put_f32(p + 8, line.y);
    put_f32(p + 12, line.width);
    put_u16(p + 16, static_cast<uint16_t>(line.gap_count < 65535 ? line.gap_count : 65535));
    put_u16(p + 18, line.first_offset);
    put_u16(p + 20, line.split_len);
    p[22] = line.justify ? 1 : 0;
    p[23] = 0;
  }
  for (uint64_t k = 0; k < lay.page_count; k++, p += 4) put_u32(p, static_cast<uint32_t>(lay.page_starts[k]));
  return file_write_atomic(path, bytes.data(), bytes.size());
}
