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
#include <vector>

#include "audio/chapters.h"
#include "platform/file_handle.h"
#include "platform/text.h"

namespace {

struct Mp3State {
  mpg123_handle* handle = nullptr;
  int fd = -1;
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
  // Damage skipped by the decoder: the frames it took, as silence due before
  // the next frame's samples.
  int64_t silence = 0;
  off_t last_end = -1;  // byte offset after the last frame taken; -1 after a seek
  double good_bytes = 0;
  double good_frames = 0;
  bool cbr = false;      // times after damage can be told
  bool holding = false;  // a frame after damage waits for the next one
  std::vector<unsigned char> held;
  off_t held_at = 0, held_end = 0;
  off_t damage_from = 0;
  // Damage in a constant bit rate stream, from the walk at open: where its
  // silence starts in our time and how long it lasts, and where the decoder
  // (which counts only the frames it found) resumes, all in samples.
  struct Gap {
    int64_t ours, lost, resume;
  };
  std::vector<Gap> gaps;
};

constexpr int kMp3MaxErrorRun = 64;
constexpr long kMp3Flags = MPG123_GAPLESS | MPG123_FORCE_SEEKABLE | MPG123_QUIET | MPG123_SKIP_ID3V2;
constexpr off_t kMp3ShortFrames = 40;  // about a second

Mp3State g_mp3;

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

bool audio_mp3_starts_with_frame(int fd) {
  // Past the ID3v2 tags (and the zero padding some writers leave after
  // them), the first bytes must be a frame: anything else is not MP3, however
  // many sync-like bytes it holds further on.
  uint64_t at = 0;
  uint8_t b[10];
  for (;;) {
    if (pread(fd, b, 10, (off_t)at) != 10) return false;
    if (std::memcmp(b, "ID3", 3) != 0) break;
    at += 10 + (uint64_t)audio_id3_syncsafe(b + 6) + ((b[5] & 0x10) ? 10 : 0);
  }
  if (at > 0) {
    uint8_t zeros[4096];
    for (size_t skipped = 0; skipped < kMp3PaddingMax;) {
      ssize_t n = pread(fd, zeros, sizeof zeros, (off_t)at);
      if (n <= 0) return false;
      size_t i = 0;
      while (i < (size_t)n && zeros[i] == 0) i++;
      at += i;
      skipped += i;
      if (i < (size_t)n) break;
    }
    if (pread(fd, b, 4, (off_t)at) != 4) return false;
  }
  return frame_header(b);
}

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

// The frames of a constant bit rate stream, headers only, as the reads will
// take them: the damage between good frames and its lost time. Returns the
// samples that adds to the decoder's count (the lost time, less the frames
// inside damage the decoder would have counted). Leaves the stream at its
// start.
int64_t walk_damage(mpg123_handle* handle, std::vector<Mp3State::Gap>* gaps) {
  int64_t theirs = 0, shift = 0;
  double good_bytes = 0, good_frames = 0;
  off_t last_end = -1, held_at = 0, held_end = 0, damage_from = 0;
  int64_t damage_theirs = 0, held_theirs = 0;
  bool holding = false;
  for (int errors = 0; errors <= kMp3MaxErrorRun;) {
    int r = mpg123_framebyframe_next(handle);
    if (r == MPG123_DONE) break;
    if (r != MPG123_OK && r != MPG123_NEW_FORMAT) {
      errors++;
      continue;
    }
    errors = 0;
    mpg123_frameinfo info{};
    off_t at = mpg123_framepos(handle);
    int spf = mpg123_spf(handle);
    if (at < 0 || mpg123_info(handle, &info) != MPG123_OK || info.framesize <= 0 || spf <= 0) break;
    // The decoder's own count of this frame's start (its seeks go by it).
    theirs = (int64_t)mpg123_tellframe(handle) * spf;
    if (last_end < 0 || (!holding && at == last_end)) {
      last_end = at + info.framesize;
      good_bytes += info.framesize;
      good_frames += 1;
    } else if (holding && at == held_end) {
      double mean = good_bytes / good_frames;
      int64_t lost = std::llround((double)(held_at - damage_from) / mean) * spf;
      int64_t ours = damage_theirs + shift;
      gaps->push_back(Mp3State::Gap{ours, lost, held_theirs});
      shift = ours + lost - held_theirs;
      holding = false;
      last_end = at + info.framesize;
      good_bytes += info.framesize + (double)(held_end - held_at);
      good_frames += 2;
    } else {
      if (!holding) {
        damage_from = last_end;
        damage_theirs = theirs;
      }
      holding = true;
      held_at = at;
      held_end = at + info.framesize;
      held_theirs = theirs;
    }
  }
  mpg123_seek(handle, 0, SEEK_SET);
  return shift;
}

}  // namespace

namespace {

// A stream opened and measured: the decoder over the file with its frame
// scan, and the length, counted as the reads will deliver it.
// A constant bit rate stream: the frame header says so, or (a LAME "Info"
// tag makes the decoder call it VBR) the scan's index finds its first
// frames evenly spaced by the first frame's size.
bool constant_rate(mpg123_handle* h, const mpg123_frameinfo& first) {
  if (first.vbr == MPG123_CBR) return true;
  off_t* offsets = nullptr;
  off_t step = 0;
  size_t fill = 0;
  if (mpg123_index(h, &offsets, &step, &fill) != MPG123_OK || !offsets || step <= 0 || fill < 4) return false;
  size_t checked = fill - 1 < 16 ? fill - 1 : 16;
  for (size_t i = 1; i <= checked; i++) {
    off_t delta = offsets[i] - offsets[i - 1];
    // Padding adds a byte to some frames.
    if (delta < step * first.framesize - step || delta > step * first.framesize + step) return false;
  }
  return true;
}

struct Mp3Measure {
  long rate = 0;
  int channels = 0;
  int64_t length = 0;   // samples, damage's silence included
  off_t frames = 0;     // MPEG frames the scan found
  bool cbr = false;
  std::vector<Mp3State::Gap> gaps;
  double duration_s = 0;
};

bool open_measured(const char* host_path, int* fd, mpg123_handle** handle, Mp3Measure* m) {
  *fd = open(host_path, O_RDONLY | O_CLOEXEC);
  if (*fd < 0 || !audio_mp3_starts_with_frame(*fd)) return false;
  int err = MPG123_OK;
  *handle = mpg123_new(nullptr, &err);
  mpg123_handle* h = *handle;
  if (!h) return false;
  mpg123_param(h, MPG123_FLAGS, MPG123_GAPLESS | MPG123_FORCE_SEEKABLE | MPG123_QUIET | MPG123_SKIP_ID3V2, 0);
  // A damaged stretch is skipped however long it is: the next good frame
  // plays on.
  mpg123_param(h, MPG123_RESYNC_LIMIT, -1, 0);
  if (!accept_every_format(h)) return false;
  if (mpg123_open_fd(h, *fd) != MPG123_OK) return false;
  int encoding = 0;
  if (mpg123_getformat(h, &m->rate, &m->channels, &encoding) != MPG123_OK) return false;
  if (m->rate <= 0 || m->channels <= 0 || encoding != MPG123_ENC_SIGNED_16) return false;
  // The frame scan makes the length exact and seeks sample-exact.
  mpg123_scan(h);
  off_t length = mpg123_length(h);
  m->length = length > 0 ? (int64_t)length : 0;
  off_t frames = mpg123_framelength(h);
  m->frames = frames > 0 ? frames : 0;
  // A constant bit rate stream whose bytes are more than its frames hold
  // lost some to damage: walk it for where, and count the time lost.
  mpg123_frameinfo first{};
  if (mpg123_info(h, &first) == MPG123_OK && first.framesize > 0 && constant_rate(h, first)) {
    m->cbr = true;
    struct stat st;
    off_t start = mpg123_framepos(h);
    uint64_t bytes = fstat(*fd, &st) == 0 && start >= 0 ? (uint64_t)(st.st_size - start) : 0;
    double held = (double)m->frames * first.framesize;
    // Padding adds up to a byte a frame; an ID3v1 tag and a scrap may end the file.
    if (m->frames > 0 && (double)bytes > held + (double)m->frames + 2.0 * first.framesize + 128) {
      m->length += walk_damage(h, &m->gaps);
    }
  }
  m->duration_s = (double)m->length / (double)m->rate;
  // The scan counts samples as if every frame had the first one's rate; a
  // stream whose rate changes midway gets its length from its frame count.
  double per_frame = mpg123_tpf(h);
  if (m->gaps.empty() && m->frames > 0 && per_frame > 0 &&
      std::fabs((double)m->frames * per_frame - m->duration_s) > 0.25) {
    m->duration_s = (double)m->frames * per_frame;
  }
  return true;
}

}  // namespace

int audio_mp3_open(const char* host_path, StreamInfo* info) {
  audio_mp3_close();
  if (!host_path) return 0;
  Mp3Measure m;
  if (!open_measured(host_path, &g_mp3.fd, &g_mp3.handle, &m)) return 0;
  g_mp3.length = m.length;
  g_mp3.frames = m.frames;
  g_mp3.cbr = m.cbr;
  g_mp3.gaps = std::move(m.gaps);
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
  int fd = -1;
  mpg123_handle* handle = nullptr;
  Mp3Measure m;
  bool ok = open_measured(host_path, &fd, &handle, &m);
  if (handle) {
    mpg123_close(handle);
    mpg123_delete(handle);
  }
  if (fd >= 0) close(fd);
  return ok ? m.duration_s : 0;
}

namespace {

// A frame decoded: handed out next, unless damage came before it. In a
// constant bit rate stream the damage stood for frames of the stream's one
// size, so their samples, as silence, keep what follows at its true time.
// The decoder also takes sync-like bytes inside damage for frames: a frame
// after damage counts only once the next one follows it where its size says.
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

void take_frame(const unsigned char* audio, size_t bytes) {
  Mp3State& m = g_mp3;
  mpg123_frameinfo info{};
  off_t at = mpg123_framepos(m.handle);
  bool known = at >= 0 && mpg123_info(m.handle, &info) == MPG123_OK && info.framesize > 0;
  if (!known || !m.cbr || m.last_end < 0 || (!m.holding && at == m.last_end)) {
    if (known) {
      m.last_end = at + info.framesize;
      m.good_bytes += info.framesize;
      m.good_frames += 1;
    }
    m.pending = audio;
    m.pending_bytes = bytes;
    note_format();
    return;
  }
  if (m.holding && at == m.held_end) {
    // The held frame is followed as it should be: it was the first good one.
    double mean = m.good_frames > 0 ? m.good_bytes / m.good_frames : info.framesize;
    m.silence += std::llround((double)(m.held_at - m.damage_from) / mean) * (int64_t)mpg123_spf(m.handle);
    m.held.insert(m.held.end(), audio, audio + bytes);
    m.holding = false;
    m.last_end = at + info.framesize;
    m.good_bytes += info.framesize + (double)(m.held_end - m.held_at);
    m.good_frames += 2;
    m.pending = m.held.data();
    m.pending_bytes = m.held.size();
    note_format();
    return;
  }
  // Damage before this frame (or the held one was not followed): hold it.
  if (!m.holding) m.damage_from = m.last_end;
  m.holding = true;
  m.held.assign(audio, audio + bytes);
  m.held_at = at;
  m.held_end = at + info.framesize;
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
  g_mp3.last_end = -1;
  g_mp3.holding = false;
  if (g_mp3.at_end) return;
  // Past damage, the decoder's count lacks the time the damage lost.
  int64_t theirs = frame;
  for (const Mp3State::Gap& gap : g_mp3.gaps) {
    if (frame < gap.ours) break;
    if (frame < gap.ours + gap.lost) {
      theirs = gap.resume;
      g_mp3.silence = gap.ours + gap.lost - frame;
      break;
    }
    theirs = frame - (gap.ours + gap.lost - gap.resume);
  }
  mpg123_seek(g_mp3.handle, (off_t)theirs, SEEK_SET);
}

void audio_mp3_close() {
  if (g_mp3.handle) {
    mpg123_close(g_mp3.handle);
    mpg123_delete(g_mp3.handle);
  }
  if (g_mp3.fd >= 0) close(g_mp3.fd);
  g_mp3.handle = nullptr;
  g_mp3.fd = -1;
  g_mp3.channels = 0;
  g_mp3.rate = 0;
  g_mp3.length = 0;
  g_mp3.frames = 0;
  g_mp3.at_end = false;
  g_mp3.format_pending = false;
  g_mp3.pending = nullptr;
  g_mp3.pending_bytes = 0;
  g_mp3.silence = 0;
  g_mp3.last_end = -1;
  g_mp3.good_bytes = g_mp3.good_frames = 0;
  g_mp3.cbr = false;
  g_mp3.holding = false;
  g_mp3.held.clear();
  g_mp3.gaps.clear();
}
