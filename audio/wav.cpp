// WAV adapter. See wav.h.
#include "audio/wav.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// The most frames one read converts; with kMaxFrameBytes it sizes the scratch buffer at 4096 × 32
// = 131072 bytes.
constexpr uint32_t kScratchFrames = 4096;
constexpr uint32_t kMaxFrameBytes = 32;  // 8 channels of 32 bits

// The one open WAV stream: audio_wav_open fills it, read and seek move offset, and close zeroes it
// again.
struct WavState {
  FILE* file = nullptr;
  uint64_t data_start = 0;
  uint64_t data_size = 0;
  uint64_t offset = 0;  // read position within the data, in bytes
  uint16_t channels = 0;
  uint32_t sample_rate = 0;
  uint16_t bits = 0;
  bool is_float = false;
  // Bytes of one frame of all channels, bits × channels / 8: 24-bit stereo gives 6.
  uint32_t frame_bytes = 0;
  // Raw frames of one read, held here before they are converted to 16 bits.
  uint8_t scratch[kScratchFrames * kMaxFrameBytes];
};

// Only one WAV stream exists at a time; every open first closes the previous one.
WavState g_wav;

uint16_t le16(const uint8_t* b) { return (uint16_t)(b[0] | b[1] << 8); }
// Wave64's GUIDs of the file, its form and the two chunks we read.
const uint8_t kW64Riff[16] = {'r', 'i', 'f', 'f', 0x2E, 0x91, 0xCF, 0x11, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
const uint8_t kW64Wave[16] = {'w', 'a', 'v', 'e', 0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};

uint32_t le32(const uint8_t* b) { return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24; }

// Moves forward from the current position; false when the count does not fit a signed offset or
// the seek fails, which ends the chunk walk.
bool skip(FILE* f, uint64_t bytes) {
  return bytes <= (uint64_t)INT64_MAX && fseeko(f, (off_t)bytes, SEEK_CUR) == 0;
}

}  // namespace

// Keeps the top 16 bits of integer samples: 8-bit unsigned is re-centred, 24-bit drops its low
// byte and 32-bit its low two; float is scaled by 32767 and clamped.
int16_t audio_wav_sample(const uint8_t* b, uint32_t bits, bool is_float) {
  switch (bits) {
    case 8:
      // Unsigned 8-bit centres on 0x80: 0x80 gives 0, 0x00 gives -32768 and 0xFF gives 32512.
      return (int16_t)(b[0] * 256 - 32768);
    case 16:
      return (int16_t)le16(b);
    case 24:
      return (int16_t)(b[1] | b[2] << 8);
    default: {
      if (!is_float) return (int16_t)(b[2] | b[3] << 8);
      float v;
      uint32_t raw = le32(b);
      std::memcpy(&v, &raw, 4);
      // NaN fails both clamp tests below, so it is turned into silence here.
      if (std::isnan(v)) return 0;
      // 1.0 gives 32767, -1.0 gives -32767, and 2.0 is clamped to 32767.
      double x = (double)v * 32767.0;
      if (x > 32767.0) x = 32767.0;
      if (x < -32768.0) x = -32768.0;
      return (int16_t)x;
    }
  }
}

bool audio_wav_is_riff(const uint8_t* head) {
  return std::memcmp(head, "RIFF", 4) == 0 || std::memcmp(head, "RF64", 4) == 0 || std::memcmp(head, "BW64", 4) == 0;
}

bool audio_wav_is_wave64(const uint8_t* head) {
  // Bytes 16 to 23 hold the file's size and are not compared.
  return std::memcmp(head, kW64Riff, 16) == 0 && std::memcmp(head + 24, kW64Wave, 16) == 0;
}

// Walks the chunks until the data chunk, taking fmt and ds64 on the way, then validates the format
// and leaves the file at the first sample byte. Returns 1 with info filled, 0 otherwise.
int audio_wav_open(const char* host_path, StreamInfo* info) {
  audio_wav_close();
  if (!host_path) return 0;
  g_wav.file = std::fopen(host_path, "rbe");
  if (!g_wav.file) return 0;
  uint8_t head[40];
  size_t got = std::fread(head, 1, sizeof head, g_wav.file);
  // Wave64: 16-byte GUIDs name the chunks, 64-bit sizes count their headers
  // too, and chunks start on 8-byte boundaries.
  bool w64 = got == 40 && audio_wav_is_wave64(head);
  bool riff = got >= 12 && audio_wav_is_riff(head) && std::memcmp(head + 8, "WAVE", 4) == 0;
  if (!w64 && !riff) return 0;
  // RIFF chunks begin after the 12 bytes of "RIFF", size and "WAVE"; Wave64 chunks begin at byte
  // 40, where the head read already left the file.
  if (riff && fseeko(g_wav.file, 12, SEEK_SET) != 0) return 0;
  // RF64 and BW64, the WAV of recordings past 4 GiB, give the data's size in
  // a "ds64" chunk; the data chunk's own size then says 0xFFFFFFFF.
  bool wide = riff && std::memcmp(head, "RIFF", 4) != 0;
  uint64_t wide_data_size = 0;
  bool have_format = false, have_data = false;
  uint16_t format = 0;
  for (;;) {
    uint8_t header[24];
    uint64_t size = 0;  // of the chunk's body
    char id[4];
    if (w64) {
      if (std::fread(header, 1, 24, g_wav.file) != 24) break;
      // The little-endian 64-bit size at bytes 16 to 23 counts the 24-byte chunk header too, hence
      // the subtraction below.
      uint64_t whole = le32(header + 16) | (uint64_t)le32(header + 20) << 32;
      if (whole < 24) break;
      size = whole - 24;
      // The chunk GUIDs share their last 12 bytes with "wave"'s.
      bool known = std::memcmp(header + 4, kW64Wave + 4, 12) == 0;
      std::memcpy(id, known ? header : (const uint8_t*)"????", 4);
    } else {
      if (std::fread(header, 1, 8, g_wav.file) != 8) break;
      size = le32(header + 4);
      std::memcpy(id, header, 4);
    }
    // Wave64 pads to 8 bytes (a 13-byte body gets 3) and RIFF pads an odd body with one byte.
    uint64_t pad = w64 ? (8 - size % 8) % 8 : size & 1;
    if (wide && std::memcmp(id, "ds64", 4) == 0) {
      uint8_t ds64[16];
      if (size < 16 || std::fread(ds64, 1, 16, g_wav.file) != 16) return 0;
      // The data chunk's 64-bit size sits at bytes 8 to 15 of ds64.
      wide_data_size = le32(ds64 + 8) | (uint64_t)le32(ds64 + 12) << 32;
      if (!skip(g_wav.file, size - 16 + pad)) return 0;
    } else if (std::memcmp(id, "fmt ", 4) == 0) {
      uint8_t fmt[40] = {0};
      // At most 40 bytes are read; anything longer is skipped, and a body under 16 bytes is
      // rejected.
      uint32_t take = size < 40 ? (uint32_t)size : 40;
      if (size < 16 || std::fread(fmt, 1, take, g_wav.file) != take) return 0;
      format = le16(fmt);
      g_wav.channels = le16(fmt + 2);
      g_wav.sample_rate = le32(fmt + 4);
      g_wav.bits = le16(fmt + 14);
      // WAVE_FORMAT_EXTENSIBLE carries the real format tag as the first two bytes of its SubFormat
      // GUID, at offset 24.
      if (format == 0xFFFE && size >= 26) format = le16(fmt + 24);
      have_format = true;
      if (!skip(g_wav.file, size - take + pad)) return 0;
    } else if (std::memcmp(id, "data", 4) == 0) {
      off_t at = ftello(g_wav.file);
      if (at < 0) return 0;
      g_wav.data_start = (uint64_t)at;
      g_wav.data_size = wide && size == 0xFFFFFFFFu && wide_data_size ? wide_data_size : size;
      have_data = true;
      // Chunks after data are never read, so a fmt chunk placed after it leaves have_format false.
      break;
    } else if (size > (uint64_t)INT64_MAX - pad || !skip(g_wav.file, size + pad)) {
      break;
    }
  }
  // Tag 1 is integer PCM and 3 is IEEE float.
  if (!have_format || (format != 1 && format != 3)) return 0;
  g_wav.is_float = format == 3;
  if (g_wav.sample_rate == 0 || !have_data) return 0;
  if (g_wav.channels < 1 || g_wav.channels > 8) return 0;
  if (g_wav.bits != 8 && g_wav.bits != 16 && g_wav.bits != 24 && g_wav.bits != 32) return 0;
  if (g_wav.is_float && g_wav.bits != 32) return 0;
  g_wav.frame_bytes = (uint32_t)g_wav.bits * g_wav.channels / 8;
  struct stat st;
  uint64_t file_size = fstat(fileno(g_wav.file), &st) == 0 ? (uint64_t)st.st_size : 0;
  uint64_t past = file_size > g_wav.data_start ? file_size - g_wav.data_start : 0;
  // A size of 0, of 0xFFFFFFFF, or one running past the file's end is replaced by the bytes
  // actually present after data_start; if fstat fails, past is 0 and the check below rejects the
  // file.
  if (g_wav.data_size == 0 || g_wav.data_size == 0xFFFFFFFFu || g_wav.data_size > past) g_wav.data_size = past;
  // A header without one whole frame of samples has nothing to play.
  if (g_wav.data_size < g_wav.frame_bytes) return 0;
  if (fseeko(g_wav.file, (off_t)g_wav.data_start, SEEK_SET) != 0) return 0;
  g_wav.offset = 0;
  info->sample_rate = (int32_t)g_wav.sample_rate;
  info->channels = g_wav.channels < 2 ? g_wav.channels : 2;
  // Only whole frames count: 1,000,003 bytes of 16-bit stereo at 44100 Hz make 250000 frames,
  // about 5.67 s.
  info->duration_s = (double)(g_wav.data_size / g_wav.frame_bytes) / (double)g_wav.sample_rate;
  return 1;
}

// Reads at most min(max_frames, frames left, 4096) whole frames and writes them interleaved,
// out_channels per frame; returns the frames written, 0 at the end.
uint64_t audio_wav_read(int16_t* out, uint64_t max_frames, uint32_t out_channels) {
  if (!g_wav.file || g_wav.frame_bytes == 0 || out_channels == 0) return 0;
  // Past the data (after a seek beyond its end) nothing is left.
  uint64_t left = g_wav.offset < g_wav.data_size ? (g_wav.data_size - g_wav.offset) / g_wav.frame_bytes : 0;
  uint64_t want = max_frames < left ? max_frames : left;
  if (want > kScratchFrames) want = kScratchFrames;
  if (want == 0) return 0;
  size_t got = std::fread(g_wav.scratch, g_wav.frame_bytes, (size_t)want, g_wav.file);
  // The data was there at open: samples that cannot be read now are lost.
  if (got == 0) audio_stream_failed();
  g_wav.offset += (uint64_t)got * g_wav.frame_bytes;
  uint32_t sample_bytes = g_wav.bits / 8;
  for (size_t f = 0; f < got; f++) {
    const uint8_t* frame = g_wav.scratch + f * g_wav.frame_bytes;
    for (uint32_t c = 0; c < out_channels; c++) {
      // Output channels past the source's repeat channel 0, so mono fills both sides of stereo;
      // source channels past out_channels are dropped.
      uint32_t source = c < g_wav.channels ? c : 0;
      out[f * out_channels + c] = audio_wav_sample(frame + source * sample_bytes, g_wav.bits, g_wav.is_float);
    }
  }
  return got;
}

// A frame at or past the end parks offset at data_size so the next read returns 0; a failed fseeko
// keeps the old offset, so offset and file position stay in step.
void audio_wav_seek(double seconds) {
  if (!g_wav.file) return;
  int64_t frame = audio_seconds_to_frames(seconds, (double)g_wav.sample_rate);
  uint64_t frames_total = g_wav.data_size / g_wav.frame_bytes;
  if ((uint64_t)frame >= frames_total) {
    g_wav.offset = g_wav.data_size;
    return;
  }
  uint64_t offset = (uint64_t)frame * g_wav.frame_bytes;
  if (fseeko(g_wav.file, (off_t)(g_wav.data_start + offset), SEEK_SET) == 0) g_wav.offset = offset;
}

// Zeroed fields make a later read or seek with no file return at once.
void audio_wav_close() {
  if (g_wav.file) std::fclose(g_wav.file);
  g_wav.file = nullptr;
  g_wav.data_start = g_wav.data_size = g_wav.offset = 0;
  g_wav.channels = 0;
  g_wav.sample_rate = 0;
  g_wav.bits = 0;
  g_wav.is_float = false;
  g_wav.frame_bytes = 0;
}
