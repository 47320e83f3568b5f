// MP3 adapter and ID3v2 chapters. See mp3.h.
#include "audio/mp3.h"

#include <fcntl.h>
#include <mpg123.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/chapters.h"
#include "platform/file_handle.h"
#include "platform/text.h"

namespace {

struct Mp3Stream;

// A file open for decoding: the decoder reads it through the stream of its
// good frames (or straight from the file where no walk could tell them).
struct Mp3Open {
  int fd = -1;
  mpg123_handle* handle = nullptr;
  std::unique_ptr<Mp3Stream> stream;
  Mp3Open();
  ~Mp3Open();
};

struct Mp3State {
  Mp3Open open;
  mpg123_handle* handle = nullptr;
  int channels = 0;
  long rate = 0;
  int64_t length = 0;    // frames, after the scan
  off_t frames = 0;      // MPEG frames the scan found
  bool at_end = false;   // a seek past the end: reads give nothing
  // A read that met a change of rate or channels returned what came before
  // it; the next read starts in the new format.
  bool format_pending = false;
  long next_rate = 0;
  int next_channels = 0;
  std::vector<int16_t> scratch;
  // The decoded frame not yet handed out (inside the decoder's buffer, valid
  // until its next call).
  const unsigned char* pending = nullptr;
  size_t pending_bytes = 0;
  // Silence due before the next frame's samples: the time damage took.
  int64_t silence = 0;
  // Damage the walk at open passed over: where its silence starts in our
  // time and how long it lasts, where the decoder (which counts only the
  // frames it reads) resumes, all in samples, and where in the stream it
  // reads the next good frame lies.
  struct Gap {
    int64_t ours, lost, resume;
    off_t stream_at;
  };
  std::vector<Gap> gaps;
  size_t next_gap = 0;  // the first gap the reads have not passed
};
constexpr int kMp3MaxErrorRun = 64;
constexpr long kMp3Flags = MPG123_GAPLESS | MPG123_FORCE_SEEKABLE | MPG123_QUIET | MPG123_SKIP_ID3V2;
constexpr off_t kMp3ShortFrames = 40;  // about a second

uint32_t be32(const uint8_t* b) {
  return (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | (uint32_t)b[3];
}

// TIT2 data (encoding byte, then text) to a UTF-8 title of at most 255 bytes.
size_t decode_title(const uint8_t* data, size_t size, char* out, size_t capacity) {
  out[0] = '\0';
  if (size < 2) return 0;
  uint8_t encoding = data[0];
  const uint8_t* text = data + 1;
  size_t n = size - 1;
  switch (encoding) {
    case 0:
      return audio_latin1_to_utf8(text, n, out, capacity);
    case 3: {
      size_t len = 0;
      while (len < n && text[len]) len++;
      return std::strlen(text_copy_z(out, capacity, std::string_view(reinterpret_cast<const char*>(text), len)));
    }
    case 1:
    case 2: {
      bool big = encoding == 2;
      if (n >= 2 && text[0] == 0xFE && text[1] == 0xFF) {
        big = true;
        text += 2;
        n -= 2;
      } else if (n >= 2 && text[0] == 0xFF && text[1] == 0xFE) {
        big = false;
        text += 2;
        n -= 2;
      }
      return audio_utf16_to_utf8(text, n, big, out, capacity);
    }
    default:
      return 0;
  }
}

// Every rate the decoder knows, mono or stereo, as 16-bit samples: a change
// of format midway is then reported (MPG123_NEW_FORMAT) and taken as it
// comes, never forced into the first frame's format.
bool accept_every_format(mpg123_handle* handle) {
  if (mpg123_format_none(handle) != MPG123_OK) return false;
  const long* rates = nullptr;
  size_t count = 0;
  mpg123_rates(&rates, &count);
  for (size_t i = 0; i < count; i++) {
    if (mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16) != MPG123_OK) return false;
  }
  return true;
}

constexpr size_t kMp3PaddingMax = 64 << 10;

// A valid MPEG audio frame header: sync, a known version and layer, a
// usable bit rate and sample rate.
bool frame_header(const uint8_t* b) {
  return b[0] == 0xFF && (b[1] & 0xE0) == 0xE0 && ((b[1] >> 3) & 3) != 1 && ((b[1] >> 1) & 3) != 0 &&
         (b[2] >> 4) != 15 && ((b[2] >> 2) & 3) != 3;
}

}  // namespace

uint32_t audio_id3_syncsafe(const uint8_t* b) {
  return (uint32_t)(b[0] & 0x7F) << 21 | (uint32_t)(b[1] & 0x7F) << 14 | (uint32_t)(b[2] & 0x7F) << 7 |
         (uint32_t)(b[3] & 0x7F);
}

void audio_id3_chapters(const uint8_t* tag, size_t r, int version, uint8_t flags) {
  auto frame_size = [version](const uint8_t* b) { return version == 4 ? audio_id3_syncsafe(b) : be32(b); };
  size_t p = 0;
  if ((flags & 0x40) && r >= 4) {
    size_t ext = version == 4 ? audio_id3_syncsafe(tag) : (size_t)be32(tag) + 4;
    if (ext < r) p = ext;
  }
  while (p + 10 <= r) {
    const uint8_t* h = tag + p;
    if (h[0] == 0) break;
    size_t size = frame_size(h + 4);
    if (size > r - 10 - p) break;
    const uint8_t* data = h + 10;
    if (std::memcmp(h, "CHAP", 4) == 0) {
      size_t e = 0;
      while (e < size && data[e]) e++;
      if (e + 17 <= size) {
        double start = be32(data + e + 1) / 1000.0;
        char title[kChapterTitleMax + 1] = "";
        if (e + 27 <= size) {
          size_t q = e + 17;
          while (q + 10 <= size) {
            const uint8_t* sub = data + q;
            size_t sub_size = frame_size(sub + 4);
            if (sub_size > size - 10 - q) break;
            if (std::memcmp(sub, "TIT2", 4) == 0) {
              decode_title(sub + 10, sub_size, title, sizeof title);
              break;
            }
            q += 10 + sub_size;
          }
        }
        if (title[0] == '\0') std::snprintf(title, sizeof title, "Chapter %d", audio_chapter_count() + 1);
        audio_chapter_append(start, title, std::strlen(title));
      }
    }
    p += 10 + size;
  }
  audio_chapters_sort();
}

void audio_id3_read_file(const char* host_path) {
  FileHandle f(std::fopen(host_path, "rbe"));
  if (!f) return;
  uint8_t header[10];
  if (std::fread(header, 1, 10, f.get()) != 10) return;
  if (std::memcmp(header, "ID3", 3) != 0 || (header[3] != 3 && header[3] != 4)) return;
  uint32_t size = audio_id3_syncsafe(header + 6);
  if (size > kId3MaxTag) return;
  std::vector<uint8_t> tag((size_t)size + 1);
  size_t r = std::fread(tag.data(), 1, size, f.get());
  f.reset();
  audio_id3_chapters(tag.data(), r, header[3], header[5]);
}

namespace {

// The header fields a walk needs: a frame's bytes, samples and rate; 0 bytes
// for a header that is no frame, or a free-format one (whose length only its
// next frame tells).
struct FrameHead {
  uint32_t bytes = 0;
  uint32_t samples = 0;
  uint32_t rate = 0;
  int bitrate_index = 0;
};

FrameHead read_head(const uint8_t* b) {
  static const uint16_t kKbps[2][3][15] = {
      {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
       {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
      {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
  static const uint32_t kRates[3] = {44100, 48000, 32000};
  FrameHead h;
  if (!frame_header(b)) return h;
  int version = (b[1] >> 3) & 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
  int layer = 3 - ((b[1] >> 1) & 3);  // 0 layer I, 1 layer II, 2 layer III
  int index = b[2] >> 4;
  if (index == 0) return h;
  bool mpeg1 = version == 3;
  uint32_t kbps = kKbps[mpeg1 ? 0 : 1][layer][index];
  uint32_t rate = kRates[(b[2] >> 2) & 3] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
  uint32_t padding = (b[2] >> 1) & 1;
  if (layer == 0) {
    h.bytes = (12000 * kbps / rate + padding) * 4;
    h.samples = 384;
  } else {
    uint32_t per = layer == 2 && !mpeg1 ? 72 : 144;
    h.bytes = per * 1000 * kbps / rate + padding;
    h.samples = layer == 2 && !mpeg1 ? 576 : 1152;
  }
  h.rate = rate;
  h.bitrate_index = index;
  return h;
}

// Sequential reads of a file through one window, for the walk and the
// decoder's reads. The decoder's window is small: a file cut short while it
// plays is missed within seconds, as when it read the file itself.
constexpr size_t kMp3WalkWindow = 256 << 10;
constexpr size_t kMp3ReadWindow = 16 << 10;

struct FileWindow {
  int fd = -1;
  off_t size = 0;
  std::vector<uint8_t> bytes;
  explicit FileWindow(size_t window) : bytes(window) {}
  off_t at = 0;
  size_t fill = 0;

  // The n bytes from p, or nullptr past the end of the file (or a failed read).
  const uint8_t* get(off_t p, size_t n) {
    if (p < 0 || n > bytes.size() || p + (off_t)n > size) return nullptr;
    if (p < at || p + (off_t)n > at + (off_t)fill) {
      ssize_t r = pread(fd, bytes.data(), std::min<off_t>((off_t)bytes.size(), size - p), p);
      at = p;
      fill = r > 0 ? (size_t)r : 0;
      if (p + (off_t)n > at + (off_t)fill) return nullptr;
    }
    return bytes.data() + (p - at);
  }
};

// A stretch of good frames: where it lies in the file and in the stream the
// decoder reads, which holds the good stretches one after another.
struct Mp3Run {
  off_t file_at = 0;
  off_t stream_at = 0;
  off_t bytes = 0;
};

// The bytes the decoder reads: the good stretches of the file, without the
// damage between them, so it never hunts through damage for a frame sync.
struct Mp3Stream {
  FileWindow file{kMp3ReadWindow};
  std::vector<Mp3Run> runs;
  off_t size = 0;
  off_t pos = 0;
  size_t run = 0;  // the stretch that holds pos
};

ssize_t stream_read(void* handle, void* buffer, size_t n) {
  Mp3Stream* s = static_cast<Mp3Stream*>(handle);
  uint8_t* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < n && s->pos < s->size) {
    while (s->run + 1 < s->runs.size() && s->pos >= s->runs[s->run + 1].stream_at) s->run++;
    while (s->run > 0 && s->pos < s->runs[s->run].stream_at) s->run--;
    const Mp3Run& r = s->runs[s->run];
    off_t into = s->pos - r.stream_at;
    size_t take = (size_t)std::min<off_t>((off_t)(n - done), r.bytes - into);
    take = std::min(take, s->file.bytes.size());
    const uint8_t* b = s->file.get(r.file_at + into, take);
    if (!b) break;  // the file was cut short since the walk
    std::memcpy(out + done, b, take);
    done += take;
    s->pos += (off_t)take;
  }
  return (ssize_t)done;
}

off_t stream_seek(void* handle, off_t offset, int whence) {
  Mp3Stream* s = static_cast<Mp3Stream*>(handle);
  off_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? s->pos + offset : s->size + offset;
  if (to < 0 || to > s->size) return -1;
  s->pos = to;
  return to;
}

Mp3Open::Mp3Open() = default;
Mp3Open::~Mp3Open() = default;

Mp3State g_mp3;

// Where the frames start: past the ID3v2 tags and the zero padding some
// writers leave after them. -1 when the file cannot be read.
off_t audio_start(int fd) {
  uint64_t at = 0;
  uint8_t b[10];
  for (;;) {
    if (pread(fd, b, 10, (off_t)at) != 10) return -1;
    if (std::memcmp(b, "ID3", 3) != 0) break;
    at += 10 + (uint64_t)audio_id3_syncsafe(b + 6) + ((b[5] & 0x10) ? 10 : 0);
  }
  if (at > 0) {
    uint8_t zeros[4096];
    for (size_t skipped = 0; skipped < kMp3PaddingMax;) {
      ssize_t n = pread(fd, zeros, sizeof zeros, (off_t)at);
      if (n <= 0) return -1;
      size_t i = 0;
      while (i < (size_t)n && zeros[i] == 0) i++;
      at += i;
      skipped += i;
      if (i < (size_t)n) break;
    }
  }
  return (off_t)at;
}

}  // namespace

bool audio_mp3_starts_with_frame(int fd) {
  // Anything but a frame first is not MP3, however many sync-like bytes it
  // holds further on.
  off_t at = audio_start(fd);
  uint8_t b[4];
  return at >= 0 && pread(fd, b, 4, at) == 4 && frame_header(b);
}

namespace {

// Frames in a row that make a frame found after damage count: random bytes
// hold a sync word and a plausible header every few thousand bytes, but
// almost never several whose sizes lead from one to the next.
constexpr int kMp3ResyncChain = 4;

// Whether the bytes at p are where the frames end: the end of the file, or
// a tag after the last frame.
bool frames_end(FileWindow& f, off_t p, off_t end) {
  if (p >= end) return true;
  const uint8_t* b = f.get(p, 8);
  if (!b) return p + 4 > end;
  return std::memcmp(b, "TAG", 3) == 0 || std::memcmp(b, "APETAGEX", 8) == 0 || std::memcmp(b, "LYRICS", 6) == 0;
}

// Whether a frame header (whose frame may be cut by the end) is at p.
bool next_head(FileWindow& f, off_t p) {
  const uint8_t* b = f.get(p, 4);
  return b && read_head(b).bytes > 0;
}

// Whether `count` frames follow one another from p (or reach the end).
bool frames_follow(FileWindow& f, off_t p, off_t end, int count) {
  for (int i = 0; i < count; i++) {
    const uint8_t* b = f.get(p, 4);
    FrameHead h = b ? read_head(b) : FrameHead{};
    if (h.bytes == 0 || p + h.bytes > end) return false;
    p += h.bytes;
    if (frames_end(f, p, end)) return true;
  }
  return true;
}

// The good frames of the file, by their headers alone: a frame counts where
// the next frame (or the end) follows it at the length its header says, and
// after damage where several do. Between the stretches of good frames lies
// damage: in a constant bit rate stream it stood for frames of the stream's
// one size, whose time the reads give back as silence.
struct Mp3Walk {
  std::vector<Mp3Run> runs;
  std::vector<int64_t> lost;  // samples before each run (the first none)
  int64_t frames = 0, samples = 0;
  double seconds = 0;  // every good frame at its own rate
  uint32_t first_rate = 0, first_samples = 0;
  bool rate_changes = false;
  bool cbr = true;
  bool free_format = false;
};

void walk_frames(int fd, off_t start, Mp3Walk* w) {
  FileWindow f(kMp3WalkWindow);
  f.fd = fd;
  struct stat st;
  if (fstat(fd, &st) != 0) return;
  f.size = st.st_size;
  off_t end = f.size;
  if (end - start >= 128) {
    const uint8_t* tail = f.get(end - 128, 3);
    if (tail && std::memcmp(tail, "TAG", 3) == 0) end -= 128;
  }
  double good_bytes = 0, good_frames = 0;
  std::vector<off_t> damage_at;  // where each run's damage began
  int bitrate = 0;
  off_t p = start, run_end = -1;
  bool synced = true;
  while (p + 4 <= end) {
    const uint8_t* b = f.get(p, 4);
    FrameHead h = b ? read_head(b) : FrameHead{};
    if (p == start && b && frame_header(b) && h.bytes == 0) {
      w->free_format = true;
      return;
    }
    bool good = h.bytes > 0 && p + h.bytes <= end &&
                (synced ? frames_end(f, p + h.bytes, end) || next_head(f, p + h.bytes)
                        : frames_follow(f, p, end, kMp3ResyncChain));
    if (!good) {
      // Damage: on to the next sync byte.
      synced = false;
      off_t q = p + 1;
      for (;;) {
        const uint8_t* window = f.get(q, 1);
        if (!window) {
          q = end;
          break;
        }
        size_t avail = (size_t)(std::min<off_t>(f.at + (off_t)f.fill, end) - q);
        const void* sync = std::memchr(window, 0xFF, avail);
        if (sync) {
          q += static_cast<const uint8_t*>(sync) - window;
          break;
        }
        q += (off_t)avail;
        if (q >= end) break;
      }
      p = q;
      continue;
    }
    if (p == run_end) {
      w->runs.back().bytes += h.bytes;
    } else {
      Mp3Run r;
      r.file_at = p;
      r.stream_at = w->runs.empty() ? 0 : w->runs.back().stream_at + w->runs.back().bytes;
      r.bytes = h.bytes;
      damage_at.push_back(run_end < 0 ? p : run_end);
      w->runs.push_back(r);
    }
    if (w->frames > 0 && (h.bitrate_index != bitrate || h.rate != w->first_rate)) w->cbr = false;
    bitrate = h.bitrate_index;
    if (w->frames == 0) {
      w->first_rate = h.rate;
      w->first_samples = h.samples;
    }
    if (h.rate != w->first_rate) w->rate_changes = true;
    w->frames++;
    w->samples += h.samples;
    w->seconds += (double)h.samples / h.rate;
    synced = true;
    good_bytes += h.bytes;
    good_frames += 1;
    p += h.bytes;
    run_end = p;
  }
  // Each frame lost to damage had the mean size of the good ones (a byte of
  // padding is all that sets them apart).
  w->lost.assign(w->runs.size(), 0);
  if (!w->cbr || good_frames == 0) return;
  double mean = good_bytes / good_frames;
  for (size_t i = 1; i < w->runs.size(); i++) {
    const uint8_t* b = f.get(w->runs[i].file_at, 4);
    uint32_t samples = b ? read_head(b).samples : 0;
    w->lost[i] = std::llround((double)(w->runs[i].file_at - damage_at[i]) / mean) * (int64_t)samples;
  }
}

// A stream opened and measured: the decoder over the good frames with its
// frame scan, and the length, counted as the reads deliver it.
struct Mp3Measure {
  long rate = 0;
  int channels = 0;
  int64_t length = 0;   // samples, damage's silence included
  off_t frames = 0;     // MPEG frames the scan found
  std::vector<Mp3State::Gap> gaps;
  double duration_s = 0;
};

// The decoder's own count at each stretch after damage (its seeks go by
// it), walking the frames it will read; leaves the stream at its start.
void place_gaps(mpg123_handle* handle, const Mp3Walk& w, std::vector<Mp3State::Gap>* gaps) {
  int64_t shift = 0;
  size_t next = 1;
  for (int errors = 0; next < w.runs.size() && errors <= kMp3MaxErrorRun;) {
    int r = mpg123_framebyframe_next(handle);
    if (r == MPG123_DONE) break;
    if (r != MPG123_OK && r != MPG123_NEW_FORMAT) {
      errors++;
      continue;
    }
    errors = 0;
    off_t at = mpg123_framepos(handle);
    int spf = mpg123_spf(handle);
    if (at < 0 || spf <= 0) break;
    if (at < w.runs[next].stream_at) continue;
    // A stretch the decoder passed over whole joins the next one's gap.
    int64_t theirs = (int64_t)mpg123_tellframe(handle) * spf;
    for (; next < w.runs.size() && at >= w.runs[next].stream_at; next++) {
      gaps->push_back(Mp3State::Gap{theirs + shift, w.lost[next], theirs, w.runs[next].stream_at});
      shift += w.lost[next];
    }
  }
  mpg123_seek(handle, 0, SEEK_SET);
}

bool open_measured(const char* host_path, Mp3Open* o, Mp3Measure* m) {
  o->fd = open(host_path, O_RDONLY | O_CLOEXEC);
  if (o->fd < 0 || !audio_mp3_starts_with_frame(o->fd)) return false;
  Mp3Walk w;
  walk_frames(o->fd, audio_start(o->fd), &w);
  if (!w.free_format && w.runs.empty()) return false;
  int err = MPG123_OK;
  o->handle = mpg123_new(nullptr, &err);
  mpg123_handle* h = o->handle;
  if (!h) return false;
  mpg123_param(h, MPG123_FLAGS, kMp3Flags, 0);
  // A frame the decoder refuses is passed over however long it is: in the
  // stream of good frames the next one is never far.
  mpg123_param(h, MPG123_RESYNC_LIMIT, -1, 0);
  if (!accept_every_format(h)) return false;
  if (w.free_format) {
    // Only the decoder knows where a free-format frame ends.
    if (mpg123_open_fd(h, o->fd) != MPG123_OK) return false;
  } else {
    o->stream = std::make_unique<Mp3Stream>();
    Mp3Stream& s = *o->stream;
    s.file.fd = o->fd;
    struct stat st;
    s.file.size = fstat(o->fd, &st) == 0 ? st.st_size : 0;
    s.runs = w.runs;
    s.size = s.runs.back().stream_at + s.runs.back().bytes;
    if (mpg123_replace_reader_handle(h, stream_read, stream_seek, nullptr) != MPG123_OK) return false;
    if (mpg123_open_handle(h, &s) != MPG123_OK) return false;
  }
  int encoding = 0;
  if (mpg123_getformat(h, &m->rate, &m->channels, &encoding) != MPG123_OK) return false;
  if (m->rate <= 0 || m->channels <= 0 || encoding != MPG123_ENC_SIGNED_16) return false;
  // The frame scan makes the length exact and seeks sample-exact.
  mpg123_scan(h);
  off_t length = mpg123_length(h);
  m->length = length > 0 ? (int64_t)length : 0;
  off_t frames = mpg123_framelength(h);
  m->frames = frames > 0 ? frames : 0;
  // Damage in a constant bit rate stream lost the time of the frames it
  // took (the walk tells it); elsewhere the time it lost cannot be told,
  // and what follows plays on at once.
  if (w.runs.size() > 1) place_gaps(h, w, &m->gaps);
  int64_t lost = 0;
  for (const Mp3State::Gap& gap : m->gaps) lost += gap.lost;
  m->length += lost;
  m->duration_s = (double)m->length / (double)m->rate;
  // The scan counts samples as if every frame had the first one's rate; a
  // stream whose rate changes midway gets its length from its frames' own
  // rates, less the frames the decoder takes for tags and what it trims
  // (the encoder's delay and padding).
  if (lost == 0 && w.rate_changes && m->frames > 0 && m->frames <= w.frames) {
    int64_t tags = (int64_t)(w.frames - m->frames) * w.first_samples;
    int64_t trimmed = w.samples - tags - m->length;
    m->duration_s = w.seconds - (double)(tags + trimmed) / w.first_rate;
  }
  // Without a walk (free format), the decoder's time per frame.
  double per_frame = mpg123_tpf(h);
  if (w.free_format && m->frames > 0 && per_frame > 0 &&
      std::fabs((double)m->frames * per_frame - m->duration_s) > 0.25) {
    m->duration_s = (double)m->frames * per_frame;
  }
  return true;
}

void close_opened(Mp3Open* o) {
  if (o->handle) {
    mpg123_close(o->handle);
    mpg123_delete(o->handle);
  }
  if (o->fd >= 0) close(o->fd);
  o->handle = nullptr;
  o->fd = -1;
  o->stream.reset();
}

}  // namespace

int audio_mp3_open(const char* host_path, StreamInfo* info) {
  audio_mp3_close();
  if (!host_path) return 0;
  Mp3Measure m;
  if (!open_measured(host_path, &g_mp3.open, &m)) {
    close_opened(&g_mp3.open);
    return 0;
  }
  g_mp3.handle = g_mp3.open.handle;
  g_mp3.length = m.length;
  g_mp3.frames = m.frames;
  g_mp3.gaps = std::move(m.gaps);
  g_mp3.next_gap = 0;
  g_mp3.channels = m.channels;
  g_mp3.rate = m.rate;
  info->sample_rate = (int32_t)m.rate;
  info->channels = m.channels < 2 ? m.channels : 2;
  info->duration_s = m.duration_s;
  audio_id3_read_file(host_path);
  return 1;
}

double audio_mp3_length(const char* host_path) {
  if (!host_path) return 0;
  Mp3Open o;
  Mp3Measure m;
  bool ok = open_measured(host_path, &o, &m);
  close_opened(&o);
  return ok ? m.duration_s : 0;
}

namespace {

// The frames about to play are in the decoder's current format: a change
// from the one given waits for the next read (format_pending); a frame in a
// format the engine cannot play is dropped.
void note_format() {
  Mp3State& m = g_mp3;
  long rate = 0;
  int channels = 0, encoding = 0;
  if (mpg123_getformat(m.handle, &rate, &channels, &encoding) != MPG123_OK) return;
  if (rate == m.rate && channels == m.channels) return;
  if (rate < kAudioMinRate || channels < 1 || channels > 2 || encoding != MPG123_ENC_SIGNED_16) {
    m.pending_bytes = 0;
    return;
  }
  m.format_pending = true;
  m.next_rate = rate;
  m.next_channels = channels;
}

// A frame decoded: handed out next, after the silence of any damage the
// stream passed over before it, so what follows keeps its true time.
void take_frame(const unsigned char* audio, size_t bytes) {
  Mp3State& m = g_mp3;
  off_t at = mpg123_framepos(m.handle);
  while (m.next_gap < m.gaps.size() && at >= m.gaps[m.next_gap].stream_at) {
    m.silence += m.gaps[m.next_gap].lost;
    m.next_gap++;
  }
  m.pending = audio;
  m.pending_bytes = bytes;
  note_format();
}

// One read in the current format: stops early at a change of format (which
// waits in format_pending for the next read) or at the end.
uint64_t read_in_format(int16_t* out, uint64_t max_frames, uint32_t out_channels) {
  uint32_t channels = (uint32_t)g_mp3.channels;
  int16_t* target = out;
  if (out_channels != channels) {
    g_mp3.scratch.resize((size_t)max_frames * channels);
    target = g_mp3.scratch.data();
  }
  size_t want = (size_t)max_frames * channels * sizeof(int16_t);
  size_t have = 0;
  unsigned char* bytes = reinterpret_cast<unsigned char*>(target);
  size_t frame_bytes = channels * sizeof(int16_t);
  int errors = 0;
  while (have < want) {
    if (g_mp3.silence > 0) {
      size_t take = std::min<size_t>((size_t)g_mp3.silence * frame_bytes, (want - have) / frame_bytes * frame_bytes);
      std::memset(bytes + have, 0, take);
      have += take;
      g_mp3.silence -= (int64_t)(take / frame_bytes);
      continue;
    }
    if (g_mp3.pending_bytes > 0) {
      size_t take = std::min(g_mp3.pending_bytes, want - have);
      std::memcpy(bytes + have, g_mp3.pending, take);
      g_mp3.pending += take;
      g_mp3.pending_bytes -= take;
      have += take;
      continue;
    }
    off_t number = 0;
    unsigned char* audio = nullptr;
    size_t done = 0;
    int r = mpg123_decode_frame(g_mp3.handle, &number, &audio, &done);
    // A new format is taken when a frame in it plays (take_frame): frames
    // found inside damage announce formats that never play.
    if (r == MPG123_NEW_FORMAT) continue;
    if (r == MPG123_DONE) {
      // The scan counted the frames there were: a stream that stops well
      // short of them lost the rest (cut short or unreadable since).
      off_t at = mpg123_tellframe(g_mp3.handle);
      if (g_mp3.frames > 0 && at >= 0 && at + kMp3ShortFrames < g_mp3.frames) audio_stream_failed();
      break;
    }
    if (r == MPG123_OK && done > 0) {
      errors = 0;
      take_frame(audio, done);
      if (g_mp3.format_pending) break;  // what waits is in the next format
      continue;
    }
    if (r == MPG123_OK) continue;  // a frame wholly cut (the encoder's delay)
    // A frame that would not decode: the decoder looks for the next good
    // one on the following call. Only a run of failures without a sample
    // between them means the rest cannot be played.
    if (++errors > kMp3MaxErrorRun) {
      audio_stream_failed();
      break;
    }
  }
  uint64_t frames = have / (channels * sizeof(int16_t));
  if (target != out) audio_copy_channels(target, frames, channels, out, out_channels);
  return frames;
}

}  // namespace

uint64_t audio_mp3_read(int16_t* out, uint64_t max_frames, uint32_t out_channels) {
  if (!g_mp3.handle || g_mp3.at_end || max_frames == 0 || out_channels == 0) return 0;
  // A change met before any sample of this read takes effect at once; a few
  // changes in a row without samples between them are all taken.
  for (int changes = 0; changes < kMp3MaxErrorRun; changes++) {
    if (g_mp3.format_pending) {
      g_mp3.format_pending = false;
      g_mp3.rate = g_mp3.next_rate;
      g_mp3.channels = g_mp3.next_channels;
      audio_stream_format_changed((int32_t)g_mp3.rate, g_mp3.channels);
    }
    uint64_t frames = read_in_format(out, max_frames, out_channels);
    if (frames > 0 || !g_mp3.format_pending) return frames;
  }
  audio_stream_failed();
  return 0;
}

void audio_mp3_seek(double seconds) {
  if (!g_mp3.handle) return;
  int64_t frame = audio_seconds_to_frames(seconds, (double)g_mp3.rate);
  g_mp3.at_end = g_mp3.length > 0 && frame >= g_mp3.length;
  g_mp3.pending = nullptr;
  g_mp3.pending_bytes = 0;
  g_mp3.silence = 0;
  if (g_mp3.at_end) return;
  // Past damage, the decoder's count lacks the time the damage lost.
  int64_t theirs = frame;
  size_t next = 0;
  for (const Mp3State::Gap& gap : g_mp3.gaps) {
    if (frame < gap.ours) break;
    next++;
    if (frame < gap.ours + gap.lost) {
      theirs = gap.resume;
      g_mp3.silence = gap.ours + gap.lost - frame;
      break;
    }
    theirs = frame - (gap.ours + gap.lost - gap.resume);
  }
  g_mp3.next_gap = next;
  mpg123_seek(g_mp3.handle, (off_t)theirs, SEEK_SET);
}

void audio_mp3_close() {
  close_opened(&g_mp3.open);
  g_mp3.handle = nullptr;
  g_mp3.channels = 0;
  g_mp3.rate = 0;
  g_mp3.length = 0;
  g_mp3.frames = 0;
  g_mp3.at_end = false;
  g_mp3.format_pending = false;
  g_mp3.pending = nullptr;
  g_mp3.pending_bytes = 0;
  g_mp3.silence = 0;
  g_mp3.gaps.clear();
  g_mp3.next_gap = 0;
}
