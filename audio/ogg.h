// Ogg page and packet reader over a file stream: follows the first logical
// stream it meets (other serial numbers are skipped) and joins packets
// across pages. A page whose checksum fails is damage: the reader
// resynchronises on the next "OggS" and notes the break (as it does for a
// gap in the page sequence), and a packet cut by it is dropped. Also the
// Vorbis-comment walk that Vorbis and Opus headers share.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "audio/chapters.h"

constexpr size_t kOggMaxPacket = 64u << 20;  // a longer packet fails the read
constexpr int kOggScanPages = 64;

struct OggReader {
  FILE* file = nullptr;
  bool locked = false;
  uint32_t serial = 0;
  uint8_t lacing[255];
  int lacing_count = 0;
  int lacing_next = 0;
  int64_t granule = -1;       // of the current page; -1 for none
  uint64_t page_offset = 0;   // file offset of the current page's header
  std::vector<uint8_t> body;  // of the current page
  size_t body_pos = 0;        // bytes of it taken
  uint32_t sequence = 0;      // of the current page
  bool have_sequence = false;
  bool continued = false;     // the page's first packet began on an earlier one
  // Set when damage or lost pages came before the current page; the reader
  // of the packets clears it once it has placed them in time.
  bool broken = false;
  std::vector<uint8_t> packet;
};

// Forget the current page (after moving the file); the serial lock stays.
void audio_ogg_forget_page(OggReader* r);
// Reads the next page of the locked stream into r; false at the end or on a
// short read.
bool audio_ogg_next_page(OggReader* r);
// Assembles the next packet into r->packet; false at the end.
bool audio_ogg_next_packet(OggReader* r);
// The packets that end on the current page after the one just assembled,
// each handed to `each` (for their durations).
template <typename F>
void audio_ogg_each_rest(const OggReader& r, F each) {
  size_t at = r.body_pos, start = at;
  for (int i = r.lacing_next; i < r.lacing_count; i++) {
    at += r.lacing[i];
    if (r.lacing[i] < 255) {
      if (at > start && at <= r.body.size()) each(r.body.data() + start, at - start);
      start = at;
    }
  }
}
// Drops the rest of the packet the current page begins with (continued
// from an earlier page).
void audio_ogg_drop_first(OggReader* r);
// Moves past what is left of the current page's body.
bool audio_ogg_skip_page_rest(OggReader* r);
// Drops the packets that end on the current page (a fragment continued from
// an earlier page with them); what is left starts the next packet.
bool audio_ogg_drop_completed(OggReader* r);

// Vendor string and comments of a Vorbis comment block (as after
// "\x03vorbis" or "OpusTags"); every comment goes to the chapter parser.
// False when a length does not fit the data (the comments before it are fed).
bool audio_vorbis_comments_parse(const uint8_t* data, size_t length, CommentChapters* into = nullptr);
// The chapter comments of an Ogg Vorbis or Opus file (its second header)
// into a table of one's own, without touching the open stream; false when
// the headers cannot be read.
bool audio_ogg_comment_chapters(const char* host_path, CommentChapters* into);
