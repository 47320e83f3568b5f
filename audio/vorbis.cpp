// Ogg Vorbis adapter. See vorbis.h.
//
// A single-stream file plays through stb_vorbis, the faster of the two
// decoders here. libvorbisfile opens every file too (it finds the links of a
// chain and the length of each), and takes over where stb cannot go on: a
// chained file from the start, and a damaged one from where stb stopped.
//
// Times are counted as libvorbisfile counts them: a position is a sample
// offset into the whole chain (every link's samples at its own rate, one
// link after another). Damage drops pages (their checksums fail); the
// library reports the hole and goes on, but it learns where the samples
// after a hole belong only at the next page that ends with a granule
// position. So the samples decoded after a hole are held back until then,
// and the gap before them is filled with silence: what follows the damage
// plays at its true time.
#include "audio/vorbis.h"

#include <vorbis/vorbisfile.h>
#ifdef __SSE__
#include <xmmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/chapters.h"
#include "audio/ogg.h"

#define STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>

namespace {

constexpr int kReadFrames = 4096;
// stb_vorbis works inside one buffer of ours: a damaged setup header then
// cannot leak what stb allocated on its error paths, nor ask for more than
// the largest size tried.
constexpr int kAllocSizes[] = {512 << 10, 4 << 20, 32 << 20};

// What a hole may hold back before its place is known; a damaged stream
// that passes it plays on untimed.
constexpr int64_t kHoldLimitSeconds = 30;

struct Link {
  int rate = 0;
  int channels = 0;    // the link's own
  int64_t start = 0;   // sample offset of its first sample in the chain
  int64_t length = 0;  // samples
  double start_s = 0;  // seconds before it
};

struct VorbisState {
  OggVorbis_File vf;
  bool open = false;
  FILE* file = nullptr;
  // stb's own handle over its own file, while it decodes.
  stb_vorbis* stb = nullptr;
  void* arena = nullptr;
  FILE* stb_file = nullptr;
  std::vector<int16_t> scratch;
  std::vector<Link> links;
  int link = 0;          // the link whose format the reads deliver
  int decoding = 0;      // the link the ready frames belong to
  int64_t total = 0;     // samples of the whole chain
  int64_t next = 0;      // sample offset of the first frame not yet ready
  bool hole = false;     // held frames wait for their place
  bool at_end = false;
  int64_t silence = 0;         // frames of a gap, due before the ready ones
  std::vector<int16_t> ready;  // interleaved, kept channels of `decoding`
  size_t ready_pos = 0;        // frames already handed out
  std::vector<int16_t> held;   // decoded after a hole, kept channels
  std::vector<int16_t> next_link;  // the first frames of the link after `decoding`
  int next_section = 0;
};

VorbisState g_vorbis;

size_t read_cb(void* out, size_t size, size_t count, void* file) {
  return std::fread(out, size, count, static_cast<FILE*>(file));
}
int seek_cb(void* file, ogg_int64_t offset, int whence) {
  return fseeko(static_cast<FILE*>(file), (off_t)offset, whence);
}
long tell_cb(void* file) { return (long)ftello(static_cast<FILE*>(file)); }

// The identification and comment headers, checked by our reader before the
// library reads them; the comments feed the chapter staging.
bool headers_sound(FILE* f) {
  OggReader r;
  r.file = f;
  if (!audio_ogg_next_packet(&r) || r.packet.size() < 30 || std::memcmp(r.packet.data(), "\x01vorbis", 7) != 0) {
    return false;
  }
  if (r.packet[11] == 0) return false;  // channels
  if (!audio_ogg_next_packet(&r) || r.packet.size() < 7 + 8 || std::memcmp(r.packet.data(), "\x03vorbis", 7) != 0) {
    return false;
  }
  return audio_vorbis_comments_parse(r.packet.data() + 7, r.packet.size() - 7);
}

int kept_channels(int link) {
  int c = g_vorbis.links[(size_t)link].channels;
  return c < 2 ? c : 2;
}

// Rounds to nearest as FFmpeg's conversion does; clamps, and NaN gives 0.
inline int16_t to_sample(float v) {
  float x = v * 32768.0f;
  x = x > 32767.0f ? 32767.0f : x;
  x = x < -32768.0f ? -32768.0f : x;
#ifdef __SSE__
  return (int16_t)_mm_cvt_ss2si(_mm_set_ss(x));  // NaN: 0x80000000, 0 as 16 bits
#else
  return x == x ? (int16_t)std::lrintf(x) : 0;
#endif
}

// Weights of each Vorbis channel (in the format's order for 3 to 8
// channels) in the left and right output: centre and LFE in both, surrounds
// on their side.
void mix_weights(int channels, float* left, float* right) {
  static const char* const kOrder[9] = {"", "", "", "LCR", "LRlr", "LCRlr", "LCRlrE", "LCRlrcE", "LCRlrlrE"};
  const char* order = channels >= 3 && channels <= 8 ? kOrder[channels] : "";
  float sum = 0;
  for (int c = 0; c < channels; c++) {
    char k = order[0] ? order[c] : (c % 2 ? 'R' : 'L');
    left[c] = k == 'L' ? 1.0f : k == 'l' ? 0.7071f : k == 'C' || k == 'c' ? 0.7071f : k == 'E' ? 0.5f : 0.0f;
    right[c] = k == 'R' ? 1.0f : k == 'r' ? 0.7071f : k == 'C' || k == 'c' ? 0.7071f : k == 'E' ? 0.5f : 0.0f;
    sum += left[c];
  }
  for (int c = 0; c < channels; c++) {
    left[c] /= sum;
    right[c] /= sum;
  }
}

// Appends n decoded frames of `channels` planes as kept frames.
void append_frames(std::vector<int16_t>* to, float** pcm, int n, int channels) {
  size_t base = to->size();
  if (channels <= 2) {
    to->resize(base + (size_t)n * channels);
    int16_t* out = to->data() + base;
    for (int i = 0; i < n; i++) {
      for (int c = 0; c < channels; c++) *out++ = to_sample(pcm[c][i]);
    }
    return;
  }
  float left[255], right[255];
  mix_weights(channels, left, right);
  to->resize(base + (size_t)n * 2);
  int16_t* out = to->data() + base;
  for (int i = 0; i < n; i++) {
    float l = 0, r = 0;
    for (int c = 0; c < channels; c++) {
      l += left[c] * pcm[c][i];
      r += right[c] * pcm[c][i];
    }
    *out++ = to_sample(l);
    *out++ = to_sample(r);
  }
}

size_t ready_frames() {
  int kept = kept_channels(g_vorbis.decoding);
  return g_vorbis.ready.size() / (size_t)kept - g_vorbis.ready_pos;
}

void drop_ready() {
  g_vorbis.ready.clear();
  g_vorbis.ready_pos = 0;
  g_vorbis.held.clear();
  g_vorbis.hole = false;
  g_vorbis.next_link.clear();
  g_vorbis.silence = 0;
}

// The held frames end just before sample `end`: silence fills the gap from
// where the ready frames end, or what overlaps them is dropped.
void place_held(int64_t end) {
  int kept = kept_channels(g_vorbis.decoding);
  int64_t frames = (int64_t)(g_vorbis.held.size() / (size_t)kept);
  int64_t gap = end - frames - g_vorbis.next;
  size_t skip = 0;
  if (gap > 0 && end <= g_vorbis.total) {
    g_vorbis.silence += gap;
  } else if (gap < 0) {
    skip = (size_t)std::min<int64_t>(-gap, frames) * kept;
  }
  g_vorbis.ready.insert(g_vorbis.ready.end(), g_vorbis.held.begin() + (ptrdiff_t)skip, g_vorbis.held.end());
  g_vorbis.held.clear();
  g_vorbis.hole = false;
  g_vorbis.next = end;
}

// Decodes more of the stream into the ready frames (compacted first); false
// at the end of the chain, at a failure (reported), or when the next frames
// are of another link than the ready ones (the caller drains those first).
bool decode_more() {
  VorbisState& v = g_vorbis;
  if (v.ready_pos) {
    int kept = kept_channels(v.decoding);
    v.ready.erase(v.ready.begin(), v.ready.begin() + (ptrdiff_t)(v.ready_pos * (size_t)kept));
    v.ready_pos = 0;
  }
  if (!v.next_link.empty() && v.ready.empty()) {
    v.ready.swap(v.next_link);
    v.next_link.clear();
    v.decoding = v.next_section;
    v.next = v.links[(size_t)v.decoding].start + (int64_t)(v.ready.size() / (size_t)kept_channels(v.decoding));
    return true;
  }
  for (int holes = 0;;) {
    float** pcm = nullptr;
    int section = 0;
    int64_t before = ov_pcm_tell(&v.vf);
    long n = ov_read_float(&v.vf, &pcm, kReadFrames, &section);
    if (n == OV_HOLE) {
      // Pages were lost. A run of holes without a sample between them is
      // the damage being passed over; only a read error ends it.
      if (!v.hole) v.next = before;
      v.hole = true;
      if (++holes > 1 << 16) {
        audio_stream_failed();
        return false;
      }
      continue;
    }
    if (n < 0) {
      audio_stream_failed();
      return false;
    }
    if (n == 0) {
      if (v.hole) place_held(v.next + (int64_t)(v.held.size() / (size_t)kept_channels(v.decoding)));
      // A chain whose pages run out before its last granule lost its end.
      int64_t margin = v.links[(size_t)v.decoding].rate;
      // (The library's own count says the end at any end of the file.)
      if (v.ready.empty() && v.next + margin < v.total) audio_stream_failed();
      return !v.ready.empty();
    }
    if (section < 0 || section >= (int)v.links.size()) section = 0;
    if (section != v.decoding) {
      if (v.hole) place_held(before);
      if (!v.ready.empty()) {
        // These frames begin the next link: they wait until the ready ones
        // are out.
        v.next_link.clear();
        append_frames(&v.next_link, pcm, (int)n, v.links[(size_t)section].channels);
        v.next_section = section;
        return true;
      }
      v.decoding = section;
      v.next = v.links[(size_t)section].start;
    }
    int64_t after = ov_pcm_tell(&v.vf);
    if (!v.hole) {
      // Pages lost without the library calling it a hole (after a seek):
      // its count jumps at the first granule position after them, and the
      // frames just read end there.
      int64_t gap = after - n - v.next;
      if (after > before + n && gap > 0 && after <= v.total) v.silence += gap;
      append_frames(&v.ready, pcm, (int)n, v.links[(size_t)section].channels);
      v.next = after;
      return true;
    }
    append_frames(&v.held, pcm, (int)n, v.links[(size_t)section].channels);
    int64_t held = (int64_t)(v.held.size() / (size_t)kept_channels(section));
    // The library set its count from a granule position: the held frames'
    // place is known now.
    if (after != before + n || held > kHoldLimitSeconds * v.links[(size_t)section].rate) {
      place_held(after);
      return true;
    }
  }
  return !v.ready.empty();
}

void library_seek(size_t i, int64_t target);

// Opens stb over the file at path; false when it cannot read it.
bool stb_open(const char* path) {
  VorbisState& v = g_vorbis;
  v.stb_file = std::fopen(path, "rbe");
  if (!v.stb_file) return false;
  for (int size : kAllocSizes) {
    v.arena = std::malloc((size_t)size);
    if (!v.arena) break;
    stb_vorbis_alloc alloc{static_cast<char*>(v.arena), size};
    int error = 0;
    v.stb = stb_vorbis_open_file(v.stb_file, 0, &error, &alloc);
    if (v.stb || error != VORBIS_outofmem || std::fseek(v.stb_file, 0, SEEK_SET) != 0) break;
    std::free(v.arena);
    v.arena = nullptr;
  }
  if (v.stb) {
    stb_vorbis_info si = stb_vorbis_get_info(v.stb);
    if ((int)si.sample_rate == v.links[0].rate && si.channels == v.links[0].channels) return true;
  }
  return false;
}

void stb_close() {
  VorbisState& v = g_vorbis;
  if (v.stb) stb_vorbis_close(v.stb);
  if (v.stb_file) std::fclose(v.stb_file);
  std::free(v.arena);
  v.stb = nullptr;
  v.stb_file = nullptr;
  v.arena = nullptr;
}

// stb's read: the kept channels of the one link; 0 at its end or where it
// stopped.
uint64_t stb_read(int16_t* out, uint64_t max_frames, uint32_t out_channels) {
  VorbisState& v = g_vorbis;
  uint32_t kept = (uint32_t)kept_channels(0);
  if (max_frames > kReadFrames * 4) max_frames = kReadFrames * 4;
  int16_t* target = out;
  if (out_channels != kept) {
    v.scratch.resize((size_t)max_frames * kept);
    target = v.scratch.data();
  }
  int got = stb_vorbis_get_samples_short_interleaved(v.stb, (int)kept, target, (int)(max_frames * kept));
  if (got <= 0) return 0;
  if (target != out) audio_copy_channels(target, (uint64_t)got, kept, out, out_channels);
  v.next += got;
  return (uint64_t)got;
}

}  // namespace

int audio_vorbis_open(const char* host_path, StreamInfo* info) {
  audio_vorbis_close();
  audio_comment_chapters_reset();
  if (!host_path) return 0;
  FILE* f = std::fopen(host_path, "rbe");
  if (!f) return 0;
  if (!headers_sound(f) || std::fseek(f, 0, SEEK_SET) != 0) {
    std::fclose(f);
    audio_comment_chapters_reset();
    return 0;
  }
  ov_callbacks callbacks{read_cb, seek_cb, nullptr, tell_cb};
  // No close callback: the file is ours to close, whatever the library did.
  if (ov_open_callbacks(f, &g_vorbis.vf, nullptr, 0, callbacks) != 0) {
    // Some failures leave the library's tables behind: clearing frees
    // them (and, without a close callback, leaves the file to us).
    ov_clear(&g_vorbis.vf);
    std::fclose(f);
    audio_comment_chapters_reset();
    return 0;
  }
  g_vorbis.open = true;
  g_vorbis.file = f;
  long count = ov_streams(&g_vorbis.vf);
  if (count < 1) return 0;
  int64_t start = 0;
  double start_s = 0;
  for (long i = 0; i < count; i++) {
    vorbis_info* vi = ov_info(&g_vorbis.vf, (int)i);
    if (!vi || vi->rate < kAudioMinRate || vi->channels < 1) return 0;
    Link link;
    link.rate = (int)vi->rate;
    link.channels = vi->channels;
    link.start = start;
    link.start_s = start_s;
    ogg_int64_t length = ov_pcm_total(&g_vorbis.vf, (int)i);
    link.length = length > 0 ? length : 0;
    g_vorbis.links.push_back(link);
    start += link.length;
    start_s += (double)link.length / link.rate;
  }
  g_vorbis.total = start;
  // A single stream plays through stb; a chain, or a file stb cannot
  // read, through the library.
  if (count > 1 || !stb_open(host_path)) stb_close();
  audio_chapters_from_comments();
  info->sample_rate = g_vorbis.links[0].rate;
  info->channels = kept_channels(0);
  info->duration_s = start_s;
  return 1;
}

uint64_t audio_vorbis_read(int16_t* out, uint64_t max_frames, uint32_t out_channels) {
  VorbisState& v = g_vorbis;
  if (!v.open || v.at_end || out_channels == 0) return 0;
  if (v.stb) {
    uint64_t got = stb_read(out, max_frames, out_channels);
    if (got > 0 || v.next + v.links[0].rate / 10 >= v.total) return got;
    // stb stopped well before the end (damage it cannot pass): the library
    // goes on from there, over the damage.
    stb_close();
    drop_ready();
    library_seek(0, v.next);
    if (v.at_end) {
      audio_stream_failed();  // nothing of the rest can be read
      return 0;
    }
  }
  uint64_t done = 0;
  while (done < max_frames) {
    if (v.silence > 0 && v.decoding == v.link) {
      uint64_t take = (uint64_t)v.silence < max_frames - done ? (uint64_t)v.silence : max_frames - done;
      std::fill(out + done * out_channels, out + (done + take) * out_channels, (int16_t)0);
      v.silence -= (int64_t)take;
      done += take;
      continue;
    }
    if (ready_frames() == 0) {
      if (!decode_more()) break;
      continue;
    }
    if (v.decoding != v.link) {
      // A link of another rate or channel count begins: the reads from here
      // on are in its format.
      if (done > 0) break;
      const Link& from = v.links[(size_t)v.link];
      const Link& to = v.links[(size_t)v.decoding];
      if (from.rate != to.rate || kept_channels(v.link) != kept_channels(v.decoding)) {
        audio_stream_format_changed(to.rate, kept_channels(v.decoding));
      }
      v.link = v.decoding;
    }
    size_t available = ready_frames();
    size_t take = available < max_frames - done ? available : (size_t)(max_frames - done);
    uint32_t kept = (uint32_t)kept_channels(v.decoding);
    audio_copy_channels(v.ready.data() + v.ready_pos * kept, take, kept, out + done * out_channels, out_channels);
    v.ready_pos += take;
    done += take;
  }
  return done;
}

namespace {

// The library to sample `target` of the chain, in link i.
void library_seek(size_t i, int64_t target) {
  VorbisState& v = g_vorbis;
  v.at_end = target >= v.total;
  if (v.at_end) return;
  if (ov_pcm_seek(&v.vf, target) != 0) {
    v.at_end = true;
    return;
  }
  v.decoding = (int)i;
  v.next = target;
  // A target inside damage: the library goes on at the first page after it,
  // and the time up to there is the gap's silence.
  int64_t at = ov_pcm_tell(&v.vf);
  if (at >= v.total) {
    v.at_end = true;  // nothing readable from the target on
    return;
  }
  if (at > target) {
    v.silence = at - target;
    v.next = at;
  }
}

}  // namespace

void audio_vorbis_seek(double seconds) {
  VorbisState& v = g_vorbis;
  if (!v.open) return;
  drop_ready();
  if (!(seconds > 0)) seconds = 0;
  if (v.stb) {
    int64_t frame = audio_seconds_to_frames(seconds, (double)v.links[0].rate);
    v.at_end = frame >= v.total;
    if (!v.at_end) stb_vorbis_seek(v.stb, (unsigned int)frame);
    v.next = frame;
    return;
  }
  size_t i = 0;
  while (i + 1 < v.links.size() && seconds >= v.links[i + 1].start_s) i++;
  const Link& link = v.links[i];
  library_seek(i, link.start + audio_seconds_to_frames(seconds - link.start_s, link.rate));
}

void audio_vorbis_close() {
  stb_close();
  if (g_vorbis.open) ov_clear(&g_vorbis.vf);
  if (g_vorbis.file) std::fclose(g_vorbis.file);
  g_vorbis.open = false;
  g_vorbis.file = nullptr;
  g_vorbis.links.clear();
  g_vorbis.link = g_vorbis.decoding = 0;
  g_vorbis.total = g_vorbis.next = 0;
  g_vorbis.at_end = false;
  drop_ready();
}

double audio_vorbis_length(const char* host_path) {
  FILE* f = host_path ? std::fopen(host_path, "rbe") : nullptr;
  if (!f) return 0;
  OggVorbis_File vf{};
  ov_callbacks callbacks{read_cb, seek_cb, nullptr, tell_cb};
  double length = 0;
  if (ov_open_callbacks(f, &vf, nullptr, 0, callbacks) == 0) {
    length = 0;
    for (long i = 0, n = ov_streams(&vf); i < n; i++) {
      vorbis_info* vi = ov_info(&vf, (int)i);
      ogg_int64_t samples = ov_pcm_total(&vf, (int)i);
      if (vi && vi->rate > 0 && samples > 0) length += (double)samples / vi->rate;
    }
  }
  ov_clear(&vf);  // also after a failed open: see audio_vorbis_open
  std::fclose(f);
  return length;
}
