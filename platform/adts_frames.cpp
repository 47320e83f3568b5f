// ADTS frame walk. See adts_frames.h.
#include "platform/adts_frames.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/file_handle.h"

namespace {

constexpr size_t kWindow = 1 << 20;
constexpr size_t kHeader = 7;
constexpr int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};

struct Header {
  uint32_t length;
  int rate;
  int blocks;
};

// The 7 header bytes at offset, through the window; false past the end.
bool bytes_at(AdtsStream* s, uint64_t offset, uint8_t* out) {
  if (offset + kHeader > s->end) return false;
  if (offset < s->window_at || offset + kHeader > s->window_at + s->window.size()) {
    s->window.resize(kWindow);
    size_t got = 0;
    if (fseeko(s->file, (off_t)offset, SEEK_SET) == 0) got = std::fread(s->window.data(), 1, kWindow, s->file);
    s->window.resize(got);
    s->window_at = offset;
    // The file ends sooner than it did (cut short since): so does the walk.
    if (got < kWindow && offset + got < s->end) s->end = offset + got;
    if (got < kHeader) return false;
  }
  std::memcpy(out, s->window.data() + (offset - s->window_at), kHeader);
  return true;
}

bool header_at(AdtsStream* s, uint64_t offset, Header* h) {
  uint8_t b[kHeader];
  if (!bytes_at(s, offset, b)) return false;
  if (b[0] != 0xFF || (b[1] & 0xF6) != 0xF0) return false;
  uint32_t index = (b[2] >> 2) & 0xF;
  if (index >= sizeof kRates / sizeof kRates[0]) return false;
  h->length = (uint32_t)(b[3] & 3) << 11 | (uint32_t)b[4] << 3 | b[5] >> 5;
  h->rate = kRates[index];
  h->blocks = (b[6] & 3) + 1;
  return h->length >= kHeader;
}

// A frame that the next one (or the end, or a scrap too short for a
// header) follows where its length says.
bool good_frame(AdtsStream* s, uint64_t offset, Header* h) {
  if (!header_at(s, offset, h) || offset + h->length > s->end) return false;
  uint64_t next = offset + h->length;
  Header after;
  return s->end - next < kHeader || header_at(s, next, &after);
}

// The first good frame after offset, or the end.
uint64_t resync(AdtsStream* s, uint64_t offset) {
  Header h;
  for (uint64_t p = offset + 1; p + kHeader <= s->end; p++) {
    if (good_frame(s, p, &h)) return p;
  }
  return s->end;
}

double frame_samples(const AdtsStream* s, const Header& h) { return 1024.0 * h.blocks * s->rate / h.rate; }

}  // namespace

bool adts_scan(FILE* file, AdtsStream* s) {
  *s = AdtsStream{};
  s->file = file;
  struct stat st;
  if (!file || fstat(fileno(file), &st) != 0) return false;
  s->end = (uint64_t)st.st_size;
  uint8_t id3[10];
  if (s->end >= 10 && fseeko(file, 0, SEEK_SET) == 0 && std::fread(id3, 1, 10, file) == 10 &&
      std::memcmp(id3, "ID3", 3) == 0) {
    s->start = 10 + ((uint64_t)(id3[6] & 0x7F) << 21 | (uint64_t)(id3[7] & 0x7F) << 14 |
                     (uint64_t)(id3[8] & 0x7F) << 7 | (id3[9] & 0x7F));
  }
  Header h;
  if (!good_frame(s, s->start, &h)) return false;
  s->rate = h.rate;
  uint64_t offset = s->start, good_bytes = 0;
  double time = 0, last_point = -1e300;
  while (offset + kHeader <= s->end) {
    if (good_frame(s, offset, &h)) {
      if (time - last_point >= s->rate) {
        s->points.push_back(AdtsPoint{offset, time});
        last_point = time;
      }
      time += frame_samples(s, h);
      good_bytes += h.length;
      s->frames++;
      offset += h.length;
      continue;
    }
    uint64_t resume = resync(s, offset);
    // Damage at the very end has nothing after it to keep in time.
    double lost = 0;
    if (resume < s->end && s->frames > 0) {
      double mean = (double)good_bytes / (double)s->frames;
      lost = std::round((double)(resume - offset) / mean) * 1024.0;
    }
    s->gaps.push_back(AdtsGap{offset, resume, lost});
    time += lost;
    offset = resume;
  }
  s->length = time;
  s->offset = s->start;
  s->time = 0;
  return s->frames > 0;
}

bool adts_next_frame(AdtsStream* s, std::vector<uint8_t>* packet, double* time) {
  Header h;
  while (s->offset + kHeader <= s->end) {
    if (!good_frame(s, s->offset, &h)) {
      auto gap = std::lower_bound(s->gaps.begin(), s->gaps.end(), s->offset,
                                  [](const AdtsGap& g, uint64_t offset) { return g.offset < offset; });
      if (gap != s->gaps.end() && gap->offset == s->offset) {
        s->offset = gap->resume;
        s->time += gap->lost;
      } else {
        s->offset = resync(s, s->offset);
      }
      continue;
    }
    packet->resize(h.length);
    if (s->offset >= s->window_at && s->offset + h.length <= s->window_at + s->window.size()) {
      std::memcpy(packet->data(), s->window.data() + (s->offset - s->window_at), h.length);
    } else if (fseeko(s->file, (off_t)s->offset, SEEK_SET) != 0 ||
               std::fread(packet->data(), 1, h.length, s->file) != h.length) {
      return false;
    }
    *time = s->time;
    s->time += frame_samples(s, h);
    s->offset += h.length;
    return true;
  }
  return false;
}

void adts_seek(AdtsStream* s, double time) {
  // What follows is read from the file again.
  s->window.clear();
  s->window_at = 0;
  auto point = std::upper_bound(s->points.begin(), s->points.end(), time,
                                [](double t, const AdtsPoint& p) { return t < p.time; });
  if (point == s->points.begin()) {
    s->offset = s->start;
    s->time = 0;
    return;
  }
  --point;
  s->offset = point->offset;
  s->time = point->time;
}

double adts_length(const char* host_path) {
  FileHandle f(host_path ? std::fopen(host_path, "rbe") : nullptr);
  AdtsStream s;
  if (!f || !adts_scan(f.get(), &s) || s.rate <= 0) return 0;
  return s.length / s.rate;
}
