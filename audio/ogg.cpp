// Ogg reader. See ogg.h.
#include "audio/ogg.h"

#include <cstdio>
#include <cstring>

#include "audio/chapters.h"
#include "platform/file_handle.h"

namespace {

constexpr size_t kResyncChunk = 8192;

uint32_t le32(const uint8_t* b) {
  return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
}

// Looks for "OggS" from the file's position on; leaves the file there.
bool resync(FILE* f) {
  uint8_t chunk[kResyncChunk];
  for (;;) {
    off_t base = ftello(f);
    if (base < 0) return false;
    size_t n = std::fread(chunk, 1, sizeof chunk, f);
    if (n < 4) return false;
    for (size_t i = 0; i + 4 <= n; i++) {
      if (std::memcmp(chunk + i, "OggS", 4) == 0) return fseeko(f, base + (off_t)i, SEEK_SET) == 0;
    }
    if (fseeko(f, base + (off_t)n - 3, SEEK_SET) != 0) return false;
  }
}

}  // namespace

void audio_ogg_forget_page(OggReader* r) {
  r->lacing_count = 0;
  r->lacing_next = 0;
  r->granule = -1;
}

bool audio_ogg_next_page(OggReader* r) {
  for (;;) {
    off_t at = ftello(r->file);
    uint8_t h[27];
    if (at < 0 || std::fread(h, 1, 27, r->file) != 27) return false;
    if (std::memcmp(h, "OggS", 4) != 0) {
      if (fseeko(r->file, at + 1, SEEK_SET) != 0 || !resync(r->file)) return false;
      continue;
    }
    int count = h[26];
    uint8_t lacing[255];
    if (std::fread(lacing, 1, (size_t)count, r->file) != (size_t)count) return false;
    uint32_t serial = le32(h + 14);
    if (!r->locked) {
      r->locked = true;
      r->serial = serial;
    }
    if (serial != r->serial) {
      long body = 0;
      for (int i = 0; i < count; i++) body += lacing[i];
      if (fseeko(r->file, body, SEEK_CUR) != 0) return false;
      continue;
    }
    std::memcpy(r->lacing, lacing, (size_t)count);
    r->lacing_count = count;
    r->lacing_next = 0;
    uint64_t g = (uint64_t)le32(h + 6) | (uint64_t)le32(h + 10) << 32;
    r->granule = (int64_t)g;
    r->page_offset = (uint64_t)at;
    return true;
  }
}

bool audio_ogg_next_packet(OggReader* r) {
  r->packet.clear();
  for (;;) {
    while (r->lacing_next >= r->lacing_count) {
      if (!audio_ogg_next_page(r)) return false;
    }
    size_t value = r->lacing[r->lacing_next++];
    if (value == 0) return true;
    size_t length = r->packet.size();
    if (length + value > kOggMaxPacket) return false;
    r->packet.resize(length + value);
    if (std::fread(r->packet.data() + length, 1, value, r->file) != value) return false;
    if (value < 255) return true;
  }
}

bool audio_ogg_skip_page_rest(OggReader* r) {
  long body = 0;
  for (int i = r->lacing_next; i < r->lacing_count; i++) body += r->lacing[i];
  r->lacing_next = r->lacing_count;
  return fseeko(r->file, body, SEEK_CUR) == 0;
}

bool audio_ogg_drop_completed(OggReader* r) {
  int last_end = -1;
  for (int i = r->lacing_next; i < r->lacing_count; i++) {
    if (r->lacing[i] < 255) last_end = i;
  }
  long body = 0;
  for (int i = r->lacing_next; i <= last_end; i++) body += r->lacing[i];
  if (last_end >= 0) r->lacing_next = last_end + 1;
  return fseeko(r->file, body, SEEK_CUR) == 0;
}

bool audio_vorbis_comments_parse(const uint8_t* data, size_t length, CommentChapters* into) {
  if (length < 8) return false;
  uint64_t vendor = le32(data);
  if (vendor > length - 8) return false;
  size_t at = 4 + (size_t)vendor;
  uint64_t count = le32(data + at);
  at += 4;
  for (uint64_t i = 0; i < count; i++) {
    if (length - at < 4) return false;
    uint64_t n = le32(data + at);
    if (n > length - at - 4) return false;
    audio_chapter_comment_parse(reinterpret_cast<const char*>(data + at + 4), (size_t)n, into);
    at += 4 + (size_t)n;
  }
  return true;
}

bool audio_ogg_comment_chapters(const char* host_path, CommentChapters* into) {
  FileHandle f(host_path ? std::fopen(host_path, "rbe") : nullptr);
  if (!f) return false;
  OggReader r;
  r.file = f.get();
  if (!audio_ogg_next_packet(&r) || !audio_ogg_next_packet(&r)) return false;
  const std::vector<uint8_t>& p = r.packet;
  if (p.size() >= 7 && std::memcmp(p.data(), "\x03vorbis", 7) == 0) {
    return audio_vorbis_comments_parse(p.data() + 7, p.size() - 7, into);
  }
  if (p.size() >= 8 && std::memcmp(p.data(), "OpusTags", 8) == 0) {
    return audio_vorbis_comments_parse(p.data() + 8, p.size() - 8, into);
  }
  return false;
}
