// Ogg Vorbis adapter. See vorbis.h. stb_vorbis's implementation is compiled
// here, once.
#include "audio/vorbis.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/chapters.h"
#include "audio/ogg.h"
#include "platform/file_handle.h"

#include <stb_vorbis.h>

namespace {

// stb_vorbis works inside one buffer of ours: a damaged setup header then
// cannot leak what stb allocated on its error paths, nor ask for more than
// the largest size tried.
constexpr int kAllocSizes[] = {512 << 10, 4 << 20, 32 << 20};

struct VorbisState {
  stb_vorbis* handle = nullptr;
  void* arena = nullptr;
  FILE* file = nullptr;
  uint32_t rate = 0;
  uint64_t total = 0;  // frames
  bool at_end = false;
};

VorbisState g_vorbis;

// The identification and comment headers, checked before stb reads them;
// the comments feed the chapter staging.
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

}  // namespace

int audio_vorbis_open(const char* host_path, StreamInfo* info) {
  audio_vorbis_close();
  audio_comment_chapters_reset();
  if (!host_path) return 0;
  FILE* f = std::fopen(host_path, "rbe");
  if (!f) return 0;
  if (!headers_sound(f) || std::fseek(f, 0, SEEK_SET) != 0) {
    std::fclose(f);
    return 0;
  }
  for (int size : kAllocSizes) {
    g_vorbis.arena = std::malloc((size_t)size);
    if (!g_vorbis.arena) break;
    stb_vorbis_alloc alloc{static_cast<char*>(g_vorbis.arena), size};
    int error = 0;
    g_vorbis.handle = stb_vorbis_open_file(f, 0, &error, &alloc);
    if (g_vorbis.handle || error != VORBIS_outofmem || std::fseek(f, 0, SEEK_SET) != 0) break;
    std::free(g_vorbis.arena);
    g_vorbis.arena = nullptr;
  }
  g_vorbis.file = f;
  if (!g_vorbis.handle) {
    audio_comment_chapters_reset();
    return 0;
  }
  stb_vorbis_info vi = stb_vorbis_get_info(g_vorbis.handle);
  if (vi.sample_rate == 0 || vi.channels <= 0) return 0;
  g_vorbis.rate = vi.sample_rate;
  g_vorbis.total = stb_vorbis_stream_length_in_samples(g_vorbis.handle);
  audio_chapters_from_comments();
  info->sample_rate = (int32_t)vi.sample_rate;
  info->channels = vi.channels < 2 ? vi.channels : 2;
  info->duration_s = stb_vorbis_stream_length_in_seconds(g_vorbis.handle);
  return 1;
}

uint64_t audio_vorbis_read(int16_t* out, uint64_t max_frames, uint32_t out_channels) {
  if (!g_vorbis.handle || g_vorbis.at_end || out_channels == 0) return 0;
  uint64_t cap = (uint64_t)INT32_MAX / out_channels;
  int shorts = (int)((max_frames < cap ? max_frames : cap) * out_channels);
  int got = stb_vorbis_get_samples_short_interleaved(g_vorbis.handle, (int)out_channels, out, shorts);
  return got > 0 ? (uint64_t)got : 0;
}

void audio_vorbis_seek(double seconds) {
  if (!g_vorbis.handle) return;
  int64_t frame = audio_seconds_to_frames(seconds, (double)g_vorbis.rate);
  g_vorbis.at_end = g_vorbis.total > 0 && (uint64_t)frame >= g_vorbis.total;
  if (!g_vorbis.at_end) stb_vorbis_seek(g_vorbis.handle, (unsigned int)frame);
}

void audio_vorbis_close() {
  if (g_vorbis.handle) stb_vorbis_close(g_vorbis.handle);
  if (g_vorbis.file) std::fclose(g_vorbis.file);
  std::free(g_vorbis.arena);
  g_vorbis = VorbisState{};
}
