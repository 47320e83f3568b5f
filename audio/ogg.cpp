// Ogg reader. See ogg.h.
#include "audio/ogg.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "audio/chapters.h"
#include "platform/file_handle.h"

namespace {

// Read size for each step of the search for a capture pattern.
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
    // Stepping back 3 bytes finds an "OggS" split across two chunks, and since n is at least 4 the
    // position still moves forward.
    if (fseeko(f, base + (off_t)n - 3, SEEK_SET) != 0) return false;
  }
}

// Table for the bytewise CRC, built most significant bit first.
constexpr std::array<uint32_t, 256> make_crc_table() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t r = i << 24;
    for (int k = 0; k < 8; k++) r = r & 0x80000000u ? (r << 1) ^ 0x04C11DB7u : r << 1;
    table[i] = r;
  }
  return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = make_crc_table();

// Ogg's CRC-32: polynomial 0x04C11DB7, not reflected, starting at 0.
uint32_t ogg_crc(uint32_t crc, const uint8_t* data, size_t n) {
  for (size_t i = 0; i < n; i++) crc = crc << 8 ^ kCrcTable[(crc >> 24 ^ data[i]) & 0xFF];
  return crc;
}

// Fuzzing cannot make checksums: its builds take every page as sound.
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
constexpr bool kCheckCrc = false;
#else
constexpr bool kCheckCrc = true;
#endif

}  // namespace

// Clears the per-page state and the sequence, so the next page is not checked against an older
// one; the locked serial and the broken flag stay.
void audio_ogg_forget_page(OggReader* r) {
  r->lacing_count = 0;
  r->lacing_next = 0;
  r->granule = -1;
  r->body.clear();
  r->body_pos = 0;
  r->have_sequence = false;
}

bool audio_ogg_next_page(OggReader* r) {
  for (;;) {
    off_t at = ftello(r->file);
    uint8_t h[27 + 255];
    // The fixed header is 27 bytes: flags at 5, granule at 6, serial at 14, sequence at 18,
    // checksum at 22 and the segment count at 26.
    if (at < 0 || std::fread(h, 1, 27, r->file) != 27) return false;
    bool sound = std::memcmp(h, "OggS", 4) == 0;
    int count = h[26];
    size_t body = 0;
    if (sound) {
      sound = std::fread(h + 27, 1, (size_t)count, r->file) == (size_t)count;
      // The body length is the sum of the lacing values, at most 255 × 255 bytes.
      for (int i = 0; sound && i < count; i++) body += h[27 + i];
      if (sound) {
        r->body.resize(body);
        sound = std::fread(r->body.data(), 1, body, r->file) == body;
      }
      if (sound) {
        // The checksum covers the header with its own field as zeros.
        uint32_t stored = le32(h + 22);
        std::memset(h + 22, 0, 4);
        sound = !kCheckCrc || ogg_crc(ogg_crc(0, h, 27 + (size_t)count), r->body.data(), body) == stored;
      }
    }
    if (!sound) {
      // Damage, or bytes that only looked like a page: look again from one
      // byte on.
      r->broken = true;
      r->lacing_count = r->lacing_next = 0;
      r->body.clear();
      r->body_pos = 0;
      if (fseeko(r->file, at + 1, SEEK_SET) != 0 || !resync(r->file)) return false;
      continue;
    }
    uint32_t serial = le32(h + 14);
    if (!r->locked) {
      r->locked = true;
      r->serial = serial;
    }
    // The first sound page fixes the serial; pages of any other logical stream are passed over.
    if (serial != r->serial) continue;
    uint32_t sequence = le32(h + 18);
    // A gap in page sequence numbers marks the stream broken.
    if (r->have_sequence && sequence != r->sequence + 1) r->broken = true;
    r->sequence = sequence;
    r->have_sequence = true;
    std::memcpy(r->lacing, h + 27, (size_t)count);
    r->lacing_count = count;
    r->lacing_next = 0;
    r->body_pos = 0;
    r->continued = (h[5] & 1) != 0;
    // All ones gives -1, the Ogg value for a page on which no packet ends.
    uint64_t g = (uint64_t)le32(h + 6) | (uint64_t)le32(h + 10) << 32;
    r->granule = (int64_t)g;
    r->page_offset = (uint64_t)at;
    return true;
  }
}

// A packet is built segment by segment; a lacing value below 255 ends it, and 255 carries it on
// into the next segment or page.
bool audio_ogg_next_packet(OggReader* r) {
  r->packet.clear();
  for (;;) {
    while (r->lacing_next >= r->lacing_count) {
      bool was_broken = r->broken;
      if (!audio_ogg_next_page(r)) return false;
      // Only the change from sound to broken is tested, so a break met once drops the one packet
      // in progress.
      if (r->broken && !was_broken && !r->packet.empty()) {
        // The packet begun before the break lost its middle: it is dropped
        // with what this page continues of it.
        r->packet.clear();
        r->continued = true;
      }
      if (r->broken && r->continued && r->packet.empty()) {
        // A packet continued from a lost page: its start is gone.
        audio_ogg_drop_first(r);
      }
    }
    size_t value = r->lacing[r->lacing_next++];
    size_t length = r->packet.size();
    // A packet over kOggMaxPacket, or lacing that runs past the body, ends reading.
    if (length + value > kOggMaxPacket || r->body_pos + value > r->body.size()) return false;
    r->packet.insert(r->packet.end(), r->body.begin() + (ptrdiff_t)r->body_pos,
                     r->body.begin() + (ptrdiff_t)(r->body_pos + value));
    r->body_pos += value;
    if (value < 255) return true;
  }
}

// Skips the segments of the page's first packet, the tail of one begun on an earlier page.
void audio_ogg_drop_first(OggReader* r) {
  while (r->lacing_next < r->lacing_count) {
    uint8_t value = r->lacing[r->lacing_next++];
    r->body_pos += value;
    if (value < 255) break;
  }
  r->continued = false;
}

bool audio_ogg_skip_page_rest(OggReader* r) {
  r->lacing_next = r->lacing_count;
  r->body_pos = r->body.size();
  return true;
}

// Skips every packet that ends on this page; with lacing [255, 10, 255, 255] it skips 265 bytes
// and leaves the unfinished tail at index 2.
bool audio_ogg_drop_completed(OggReader* r) {
  int last_end = -1;
  for (int i = r->lacing_next; i < r->lacing_count; i++) {
    if (r->lacing[i] < 255) last_end = i;
  }
  for (int i = r->lacing_next; i <= last_end; i++) r->body_pos += r->lacing[i];
  if (last_end >= 0) r->lacing_next = last_end + 1;
  return true;
}

bool audio_vorbis_comments_parse(const uint8_t* data, size_t length, CommentChapters* into) {
  if (length < 8) return false;
  uint64_t vendor = le32(data);
  // Checking against length - 8 leaves room for the vendor length and the comment count.
  if (vendor > length - 8) return false;
  size_t at = 4 + (size_t)vendor;
  uint64_t count = le32(data + at);
  at += 4;
  for (uint64_t i = 0; i < count; i++) {
    // Each comment is a 4-byte little-endian length and its text; a length past the data fails the
    // whole parse.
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
  // The first packet is the identification header; the comments are the second.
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
