// Ogg Opus adapter. See opus.h. Positions are counted in granule units (48 kHz
// samples including the stream's pre-skip): cur is the granule of the next
// decoded sample, samples before drop_until are decoded and dropped, and
// nothing at or after end (the last page's granule) is delivered.
#include "audio/opus.h"

#include <opus/opus.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "audio/chapters.h"
#include "audio/engine.h"
#include "audio/ogg.h"

namespace {

constexpr int kOpusRate = 48000;
constexpr int kMaxFrame = 5760;        // 120 ms, the longest Opus packet
constexpr int64_t kPreRoll = 3840;     // 80 ms
constexpr uint64_t kBisectStop = 8192;
constexpr int kBisectProbes = 40;
constexpr uint64_t kDurationTail = 70000;

struct OpusState {
  OggReader ogg;
  uint64_t file_size = 0;
  uint64_t data_start = 0;
  int channels = 0;
  int64_t pre_skip = 0;
  OpusDecoder* decoder = nullptr;
  int16_t pcm[kMaxFrame * 2];
  int read_index = 0;
  int waiting = 0;
  int64_t cur = 0;
  int64_t drop_until = 0;
  int64_t end = 0;  // 0: unknown
  int64_t silence = 0;  // frames of silence standing for lost pages, due next
};

OpusState g_opus;

uint16_t le16(const uint8_t* b) { return (uint16_t)(b[0] | b[1] << 8); }

bool move_to(uint64_t offset) {
  audio_ogg_forget_page(&g_opus.ogg);
  return fseeko(g_opus.ogg.file, (off_t)offset, SEEK_SET) == 0;
}

// The first granule position of a page at or after offset; -1 for none.
int64_t first_granule_from(uint64_t offset) {
  if (!move_to(offset)) return -1;
  for (int i = 0; i < kOggScanPages; i++) {
    if (!audio_ogg_next_page(&g_opus.ogg)) return -1;
    if (g_opus.ogg.granule != -1) return g_opus.ogg.granule;
    if (!audio_ogg_skip_page_rest(&g_opus.ogg)) return -1;
  }
  return -1;
}

int64_t last_granule() {
  uint64_t start = g_opus.file_size > kDurationTail ? g_opus.file_size - kDurationTail : 0;
  int64_t last = 0;
  if (!move_to(start)) return 0;
  for (;;) {
    int pages = 0;
    bool found = false;
    while (pages++ < kOggScanPages) {
      if (!audio_ogg_next_page(&g_opus.ogg)) return last;
      bool has = g_opus.ogg.granule != -1;
      if (has && g_opus.ogg.granule < 0) return last;
      if (has) last = g_opus.ogg.granule;
      if (!audio_ogg_skip_page_rest(&g_opus.ogg)) return last;
      if (has) {
        found = true;
        break;
      }
    }
    if (!found) return last;
  }
}

int64_t packet_samples(const uint8_t* data, size_t size) {
  int n = opus_packet_get_nb_samples(data, (opus_int32)size, kOpusRate);
  return n > 0 ? n : 0;
}

// The packet just assembled is the first after lost or damaged pages: its
// page's granule position, less the packets that end on the page from it
// on, says where it starts. A gap before it becomes silence; samples that
// would come twice are dropped.
void place_after_break() {
  OggReader& r = g_opus.ogg;
  r.broken = false;
  if (r.granule < 0) return;
  int64_t rest = packet_samples(r.packet.data(), r.packet.size());
  audio_ogg_each_rest(r, [&](const uint8_t* data, size_t size) { rest += packet_samples(data, size); });
  int64_t start = r.granule - rest;
  if (start < 0 || (g_opus.end && start > g_opus.end)) return;
  opus_decoder_ctl(g_opus.decoder, OPUS_RESET_STATE);
  int64_t from = g_opus.cur > g_opus.drop_until ? g_opus.cur : g_opus.drop_until;
  if (start > from) g_opus.silence += start - from;
  if (start < g_opus.cur && g_opus.cur > g_opus.drop_until) g_opus.drop_until = g_opus.cur;
  g_opus.cur = start;
}

}  // namespace

void audio_opus_tags_parse(const uint8_t* data, size_t length) { audio_vorbis_comments_parse(data, length); }

int audio_opus_open(const char* host_path, StreamInfo* info) {
  audio_opus_close();
  if (!host_path) return 0;
  FILE* f = std::fopen(host_path, "rbe");
  if (!f) return 0;
  g_opus.ogg.file = f;
  struct stat st;
  g_opus.file_size = fstat(fileno(f), &st) == 0 ? (uint64_t)st.st_size : 0;
  OggReader& r = g_opus.ogg;
  if (!audio_ogg_next_packet(&r) || r.packet.size() < 19 || std::memcmp(r.packet.data(), "OpusHead", 8) != 0) {
    return 0;
  }
  g_opus.channels = r.packet[9];
  g_opus.pre_skip = le16(r.packet.data() + 10);
  if ((g_opus.channels != 1 && g_opus.channels != 2) || r.packet[18] != 0) {
    std::fprintf(stderr, "fvaudio: Opus with more than two channels\n");
    return 0;
  }
  if (!audio_ogg_next_packet(&r) || r.packet.size() < 8 || std::memcmp(r.packet.data(), "OpusTags", 8) != 0) {
    return 0;
  }
  audio_comment_chapters_reset();
  audio_opus_tags_parse(r.packet.data() + 8, r.packet.size() - 8);
  audio_chapters_from_comments();
  if (!audio_ogg_skip_page_rest(&r)) return 0;
  off_t at = ftello(f);
  if (at < 0) return 0;
  g_opus.data_start = (uint64_t)at;
  int err = OPUS_OK;
  g_opus.decoder = opus_decoder_create(kOpusRate, g_opus.channels, &err);
  if (!g_opus.decoder || err != OPUS_OK) return 0;
  int64_t last = last_granule();
  g_opus.end = last > g_opus.pre_skip ? last : 0;
  if (!move_to(g_opus.data_start)) return 0;
  g_opus.cur = 0;
  g_opus.drop_until = g_opus.pre_skip;
  g_opus.waiting = 0;
  g_opus.ogg.broken = false;
  info->sample_rate = kOpusRate;
  info->channels = g_opus.channels;
  info->duration_s = g_opus.end ? (double)(g_opus.end - g_opus.pre_skip) / kOpusRate : 0.0;
  return 1;
}

uint64_t audio_opus_read(int16_t* out, uint64_t max_frames, uint32_t out_channels) {
  if (!g_opus.decoder || max_frames == 0 || out_channels == 0) return 0;
  uint64_t done = 0;
  while (audio_keep_running.load(std::memory_order_relaxed) && done < max_frames) {
    if (g_opus.silence > 0) {
      uint64_t take = (uint64_t)g_opus.silence < max_frames - done ? (uint64_t)g_opus.silence : max_frames - done;
      std::fill(out + done * out_channels, out + (done + take) * out_channels, (int16_t)0);
      g_opus.silence -= (int64_t)take;
      done += take;
      continue;
    }
    if (g_opus.waiting > 0) {
      uint64_t take = (uint64_t)g_opus.waiting < max_frames - done ? (uint64_t)g_opus.waiting : max_frames - done;
      audio_copy_channels(g_opus.pcm + (size_t)g_opus.read_index * g_opus.channels, take, (uint32_t)g_opus.channels,
                          out + done * out_channels, out_channels);
      g_opus.read_index += (int)take;
      g_opus.waiting -= (int)take;
      done += take;
      continue;
    }
    if (g_opus.end && g_opus.cur >= g_opus.end) break;
    if (!audio_ogg_next_packet(&g_opus.ogg)) {
      // Pages that run out well before the last granule position lost the
      // rest: a failure, not the end.
      if (g_opus.end && g_opus.cur + kOpusRate < g_opus.end) audio_stream_failed();
      break;
    }
    if (g_opus.ogg.broken) place_after_break();
    const std::vector<uint8_t>& packet = g_opus.ogg.packet;
    if (packet.empty()) continue;
    int n = opus_decode(g_opus.decoder, packet.data(), (opus_int32)packet.size(), g_opus.pcm, kMaxFrame, 0);
    if (n < 1) continue;
    int64_t start = g_opus.cur;
    g_opus.cur += n;
    int64_t first = g_opus.drop_until > start ? g_opus.drop_until - start : 0;
    int64_t last = n;
    if (g_opus.end && start + last > g_opus.end) last = g_opus.end - start;
    if (first >= last) continue;
    g_opus.read_index = (int)first;
    g_opus.waiting = (int)(last - first);
  }
  return done;
}

void audio_opus_seek(double seconds) {
  if (!g_opus.decoder) return;
  int64_t target = audio_seconds_to_frames(seconds, kOpusRate) + g_opus.pre_skip;
  int64_t preroll = target - kPreRoll;
  uint64_t lo = g_opus.data_start, hi = g_opus.file_size;
  for (int probe = 0; probe < kBisectProbes && hi > lo && hi - lo > kBisectStop; probe++) {
    uint64_t mid = lo + (hi - lo) / 2;
    int64_t g = first_granule_from(mid);
    if (g >= 0 && g < preroll) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  // The last page at or after lo whose granule is at most the pre-roll point:
  // decoding starts with the first packet that ends after it.
  bool found = false;
  uint64_t page = 0;
  int64_t granule = 0;
  if (preroll >= 0 && move_to(lo)) {
    while (audio_ogg_next_page(&g_opus.ogg)) {
      int64_t g = g_opus.ogg.granule;
      if (g >= 0) {
        if (g > preroll) break;
        found = true;
        page = g_opus.ogg.page_offset;
        granule = g;
      }
      if (!audio_ogg_skip_page_rest(&g_opus.ogg)) break;
    }
  }
  bool placed = false;
  if (found && move_to(page) && audio_ogg_next_page(&g_opus.ogg) && audio_ogg_drop_completed(&g_opus.ogg)) {
    g_opus.cur = granule;
    placed = true;
  }
  if (!placed) {
    move_to(g_opus.data_start);
    g_opus.cur = 0;
  }
  g_opus.drop_until = target;
  g_opus.silence = 0;
  g_opus.ogg.broken = false;
  g_opus.waiting = 0;
  g_opus.read_index = 0;
  opus_decoder_ctl(g_opus.decoder, OPUS_RESET_STATE);
}

void audio_opus_close() {
  if (g_opus.decoder) opus_decoder_destroy(g_opus.decoder);
  if (g_opus.ogg.file) std::fclose(g_opus.ogg.file);
  g_opus.decoder = nullptr;
  g_opus.ogg = OggReader{};
  g_opus.file_size = g_opus.data_start = 0;
  g_opus.channels = 0;
  g_opus.pre_skip = 0;
  g_opus.read_index = g_opus.waiting = 0;
  g_opus.cur = g_opus.drop_until = g_opus.end = 0;
  g_opus.silence = 0;
}
