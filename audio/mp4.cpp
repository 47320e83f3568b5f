// MP4 box walk for chapters, ADTS frame count, and the adapter over the host
// media reader. See mp4.h.
#include "audio/mp4.h"

#include <sys/stat.h>

#include <cstring>

#include "audio/chapters.h"
#include "platform/adts_frames.h"
#include "platform/file_handle.h"
#include "platform/paths.h"
#include "platform/services.h"

namespace {

// Cap on the bytes read from each chapter text sample; a longer sample is cut, so a title keeps at
// most 254 bytes after its 2-byte length.
constexpr size_t kMaxTextSample = 256;

// Tables gathered from one trak while it is walked; the four sample tables are stored only once an
// earlier stsd in the same track has marked it as text.
struct Track {
  std::vector<uint8_t> stts, stsc, stsz, stco;
  bool co64 = false;
  uint32_t timescale = 0;
  bool text = false;
  bool audio = false;
};

uint16_t be16(const uint8_t* b) { return (uint16_t)(b[0] << 8 | b[1]); }
uint32_t be32(const uint8_t* b) {
  return (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | (uint32_t)b[3];
}
uint64_t be64(const uint8_t* b) { return (uint64_t)be32(b) << 32 | be32(b + 4); }

// Compares exactly four bytes, so t must have four readable bytes.
bool is_type(const uint8_t* t, const char* name) { return std::memcmp(t, name, 4) == 0; }

// A box payload whole; empty when smaller than 8 bytes, larger than 64 MiB
// or cut short.
std::vector<uint8_t> read_box(FILE* f, uint64_t offset, uint64_t size) {
  std::vector<uint8_t> payload;
  if (size < 8 || size > kMp4MaxBox) return payload;
  payload.resize((size_t)size);
  if (!file_read_at(f, offset, payload.data(), payload.size())) payload.clear();
  return payload;
}

// Payload layout as read here: bytes 0 to 7 are skipped, byte 8 is the count, then each entry is
// an 8-byte start in 100 ns units, a 1-byte title length and the title; a start of 600000000 gives
// 60.0 s.
void read_chpl(const std::vector<uint8_t>& p) {
  if (p.size() < 10 || p[8] == 0) return;
  // A nonempty chpl replaces any chapters already listed, including those from a text track walked
  // before it.
  audio_chapters_free();
  size_t count = p[8], at = 9;
  for (size_t i = 0; i < count; i++) {
    // A truncated entry ends the list; the entries before it stay.
    if (at + 9 > p.size()) break;
    uint64_t start = be64(p.data() + at);
    size_t length = p[at + 8];
    if (at + 9 + length > p.size()) break;
    audio_chapter_append(start / 10000000.0, reinterpret_cast<const char*>(p.data() + at + 9), length);
    at += 9 + length;
  }
}

void chapter_track(FILE* f, const Track& t) {
  // The first source of chapters wins: a later text track adds nothing once the list is nonempty,
  // and stts must hold at least its version/flags and entry count.
  if (audio_chapter_count() != 0 || t.stts.size() < 8 || t.timescale == 0) return;
  std::vector<Mp4Sample> samples;
  if (!audio_mp4_sample_table(t.stsz, t.stco, t.co64, t.stsc, kAudioMaxChapters, &samples)) return;
  size_t stts_entries = be32(t.stts.data() + 4);
  size_t entry = 0;
  uint32_t left_in_entry = 0, delta = 0;
  // Loads the next run of (sample count, delta), skipping runs of count zero; once the table is
  // used up, delta keeps its last value for the remaining samples.
  auto advance_entry = [&]() {
    while (left_in_entry == 0 && entry < stts_entries && 8 + entry * 8 + 8 <= t.stts.size()) {
      left_in_entry = be32(t.stts.data() + 8 + entry * 8);
      delta = be32(t.stts.data() + 8 + entry * 8 + 4);
      entry++;
    }
  };
  uint64_t time = 0;
  advance_entry();
  for (const Mp4Sample& s : samples) {
    // With timescale 1000 and every delta 30000, the samples start at 0, 30 and 60 s.
    double start = (double)time / t.timescale;
    uint8_t bytes[kMaxTextSample];
    size_t want = s.size < kMaxTextSample ? s.size : kMaxTextSample;
    size_t got = 0;
    // A sample that cannot be read yields no chapter, but its delta still advances the clock.
    if (want > 0 && s.offset <= (uint64_t)INT64_MAX && fseeko(f, (off_t)s.offset, SEEK_SET) == 0) {
      got = std::fread(bytes, 1, want, f);
    }
    if (got >= 2) {
      // A text sample is a 2-byte big-endian length and then the text, clamped here to the bytes
      // actually read.
      size_t length = be16(bytes);
      if (length > got - 2) length = got - 2;
      const uint8_t* text = bytes + 2;
      // At most 252 bytes of UTF-16 after the mark, 126 units at up to 3 UTF-8 bytes each (378),
      // fit in 388 bytes.
      char title[kMaxTextSample * 3 / 2 + 4];
      size_t n;
      // Text opening with FE FF goes to the UTF-16 converter without those two bytes; a mark with
      // no text gives an empty title, and any other text is copied as is.
      if (length >= 2 && text[0] == 0xFE && text[1] == 0xFF) {
        n = length >= 4 ? audio_utf16_to_utf8(text + 2, length - 2, true, title, sizeof title) : 0;
      } else {
        std::memcpy(title, text, length);
        n = length;
      }
      if (audio_chapter_count() < kAudioMaxChapters) audio_chapter_append(start, title, n);
    }
    time += delta;
    // When a run's count reaches zero the next run is loaded; with no runs at all, delta stays 0
    // and every chapter starts at 0.
    if (left_in_entry > 0 && --left_in_entry == 0) advance_entry();
  }
}

// track points at the Track of the trak being walked, and is null outside any trak.
struct Walker {
  FILE* file;
  Track* track = nullptr;
};

void walk(Walker& w, uint64_t start, uint64_t end, int depth) {
  // The depth cap bounds the recursion for deeply nested or looping box trees.
  if (start + 8 > end || depth >= kMp4MaxDepth) return;
  uint64_t pos = start;
  while (pos + 8 <= end) {
    uint8_t h[16];
    size_t got = 0;
    // Sixteen bytes are read so that a 64-bit size fits; near the end of the range got may be 8 to
    // 15.
    if (pos <= (uint64_t)INT64_MAX && fseeko(w.file, (off_t)pos, SEEK_SET) == 0) got = std::fread(h, 1, 16, w.file);
    if (got < 8) return;
    uint64_t size = be32(h);
    uint64_t header = 8;
    // Size 0 means the box runs to the end of the enclosing range.
    if (size == 0) {
      size = end - pos;
    } else if (size == 1) {
      if (got < 16) return;
      size = be64(h + 8);
      header = 16;
    }
    // A box that overruns its parent stops this level of the walk, and what was found before it is
    // kept.
    if (size < header || size > end - pos) return;
    const uint8_t* type = h + 4;
    uint64_t body = pos + header, body_size = size - header;
    if (is_type(type, "trak")) {
      // The previous pointer is restored after the nested walk; chapter_track runs only once the
      // whole trak is read, so all its tables are in.
      Track fresh;
      Track* previous = w.track;
      w.track = &fresh;
      walk(w, body, body + body_size, depth + 1);
      w.track = previous;
      // The audio track's own tables are never needed: only text tracks
      // give chapters.
      if (fresh.text) chapter_track(w.file, fresh);
    } else if (is_type(type, "moov") || is_type(type, "mdia") || is_type(type, "minf") || is_type(type, "stbl") ||
               is_type(type, "udta")) {
      walk(w, body, body + body_size, depth + 1);
    } else if (is_type(type, "chpl")) {
      read_chpl(read_box(w.file, body, body_size));
    } else if (w.track) {
      Track& t = *w.track;
      if (is_type(type, "mdhd") && body_size >= 24) {
        std::vector<uint8_t> p = read_box(w.file, body, body_size);
        // Version 1 mdhd has 64-bit times, which puts timescale at payload offset 20; version 0
        // has it at 12.
        if (!p.empty()) t.timescale = (p.size() >= 32 && p[0] == 1) ? be32(p.data() + 20) : be32(p.data() + 12);
      } else if (is_type(type, "stsd") && body_size >= 17) {
        std::vector<uint8_t> p = read_box(w.file, body, body_size);
        if (p.size() >= 17) {
          // After version/flags and the entry count comes the first sample entry, whose 4-byte
          // size precedes its format at offset 12; only that first entry is checked.
          const uint8_t* format = p.data() + 12;
          if (is_type(format, "text") || is_type(format, "tx3g")) t.text = true;
          if (is_type(format, "mp4a")) t.audio = memmem(p.data(), p.size(), "esds", 4) != nullptr;
        }
      } else if (t.text) {
        std::vector<uint8_t>* slot = nullptr;
        if (is_type(type, "stts")) slot = &t.stts;
        if (is_type(type, "stsc")) slot = &t.stsc;
        if (is_type(type, "stsz")) slot = &t.stsz;
        // Only the first chunk-offset box is taken, whether stco or co64.
        if ((is_type(type, "stco") || is_type(type, "co64")) && t.stco.empty()) {
          slot = &t.stco;
          t.co64 = is_type(type, "co64");
        }
        // The first box of each kind wins; later duplicates are ignored.
        if (slot && slot->empty()) *slot = read_box(w.file, body, body_size);
      }
    }
    pos += size;
  }
}

}  // namespace

bool audio_mp4_sample_table(const std::vector<uint8_t>& stsz, const std::vector<uint8_t>& stco, bool co64,
                            const std::vector<uint8_t>& stsc, size_t limit, std::vector<Mp4Sample>* out) {
  out->clear();
  // stsz needs version/flags, the constant size and the count; stco and stsc need version/flags
  // and an entry count.
  if (stsz.size() < 12 || stco.size() < 8 || stsc.size() < 8) return false;
  uint32_t constant = be32(stsz.data() + 4);
  uint64_t count = be32(stsz.data() + 8);
  if (count > kMp4MaxSamples) return false;
  // With no constant size, the per-sample table must fit whole.
  if (constant == 0 && 12 + count * 4 > stsz.size()) return false;
  uint64_t chunks = be32(stco.data() + 4);
  size_t width = co64 ? 8 : 4;
  if (8 + chunks * width > stco.size()) return false;
  uint64_t entries = be32(stsc.data() + 4);
  // An stsc that claims more entries than it holds is clamped to the whole 12-byte entries
  // present.
  if (8 + entries * 12 > stsc.size()) entries = (stsc.size() - 8) / 12;
  if (entries == 0) return false;
  uint64_t sample = 0;
  size_t entry = 0;
  for (uint64_t c = 0; c < chunks && sample < count && out->size() < limit; c++) {
    while (entry + 1 < entries && be32(stsc.data() + 8 + (entry + 1) * 12) <= c + 1) entry++;
    uint32_t per_chunk = be32(stsc.data() + 8 + entry * 12 + 4);
    // A zero per-chunk count ends the table, and the samples found so far are returned as success.
    if (per_chunk == 0) break;
    const uint8_t* o = stco.data() + 8 + c * width;
    uint64_t offset = co64 ? be64(o) : be32(o);
    for (uint32_t i = 0; i < per_chunk && sample < count && out->size() < limit; i++, sample++) {
      uint32_t size = constant ? constant : be32(stsz.data() + 12 + sample * 4);
      out->push_back(Mp4Sample{offset, size});
      // The samples of one chunk lie back to back from the chunk's offset.
      offset += size;
    }
  }
  return true;
}

void audio_mp4_walk_atoms(FILE* file, uint64_t start, uint64_t end) {
  Walker w{file};
  walk(w, start, end, 0);
}

double audio_adts_length(const char* host_path) { return adts_length(host_path); }

int audio_mp4_open(const char* host_path, StreamInfo* info) {
  if (!host_path) return 0;
  {
    FileHandle f(std::fopen(host_path, "rbe"));
    if (!f) return 0;
    uint8_t head[12] = {0};
    size_t n = std::fread(head, 1, sizeof head, f.get());
    struct stat st;
    uint64_t size = fstat(fileno(f.get()), &st) == 0 ? (uint64_t)st.st_size : 0;
    // Only a file with ftyp at bytes 4 to 7 is walked for chapters; the scope closes the file
    // before the reader opens it.
    if (n >= 8 && is_type(head + 4, "ftyp")) audio_mp4_walk_atoms(f.get(), 0, size);
  }
  // An ADTS stream's length is its frames' count from the reader's own
  // walk (FFmpeg only estimates it from the bit rate).
  int rate = 0, channels = 0;
  double duration = 0;
  // When the reader cannot open the file, 0 is returned and info is left untouched.
  if (!mf_reader_open(host_path, &rate, &channels, &duration)) return 0;
  info->sample_rate = rate;
  info->channels = channels;
  info->duration_s = duration;
  return 1;
}

uint64_t audio_mp4_read(int16_t* out, uint64_t max_frames, uint32_t out_channels) {
  // The reader takes an int count, so requests are clamped to INT32_MAX.
  int want = max_frames > (uint64_t)INT32_MAX ? INT32_MAX : (int)max_frames;
  int got = mf_reader_read(out, want, (int)out_channels);
  // A plain end of stream returns 0 silently; only a reported reader failure marks the stream
  // failed.
  if (got <= 0 && mf_reader_failed()) audio_stream_failed();
  return got > 0 ? (uint64_t)got : 0;
}

void audio_mp4_seek(double seconds) { mf_reader_seek(seconds); }
void audio_mp4_close() { mf_reader_close(); }
