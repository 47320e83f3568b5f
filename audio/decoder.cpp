// Format detection, the decoder table and audio_open_file. See decoder.h.
#include "audio/decoder.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "audio/chapters.h"
#include "audio/engine.h"
#include "audio/flac.h"
#include "audio/mp3.h"
#include "audio/mp4.h"
#include "audio/ogg.h"
#include "audio/opus.h"
#include "audio/protocol.h"
#include "audio/vorbis.h"
#include "audio/wav.h"
#include "platform/file_handle.h"
#include "platform/paths.h"
#include "platform/services.h"

// One entry per AudioFormat, indexed by the value audio_detect_format returns; the last entry
// reuses the MP4 functions.
const AudioDecoder kAudioDecoders[kAudioFormatCount] = {
    {audio_mp3_open, audio_mp3_read, audio_mp3_seek, audio_mp3_close},
    {audio_flac_open, audio_flac_read, audio_flac_seek, audio_flac_close},
    {audio_mp4_open, audio_mp4_read, audio_mp4_seek, audio_mp4_close},
    {audio_wav_open, audio_wav_read, audio_wav_seek, audio_wav_close},
    {audio_vorbis_open, audio_vorbis_read, audio_vorbis_seek, audio_vorbis_close},
    {audio_opus_open, audio_opus_read, audio_opus_seek, audio_opus_close},
    {audio_mp4_open, audio_mp4_read, audio_mp4_seek, audio_mp4_close},
};

namespace {

// The single open stream: the decoder whose close is still owed, its stream info, and whether
// playback reported a failure.
struct OpenStream {
  const AudioDecoder* decoder = nullptr;
  StreamInfo info{};
  bool failed = false;
};

OpenStream g_open;

// ID3v2 sizes are syncsafe, with 7 bits per byte and the top bit ignored: bytes 00 00 02 01 give 2
// << 7 | 1 = 257.
uint32_t syncsafe(const uint8_t* b) {
  return (uint32_t)(b[0] & 0x7F) << 21 | (uint32_t)(b[1] & 0x7F) << 14 | (uint32_t)(b[2] & 0x7F) << 7 |
         (uint32_t)(b[3] & 0x7F);
}

// The first byte must be all ones and the top four bits of the second set, with the two layer bits
// clear; the other two bits may vary.
bool adts_sync(const uint8_t* b) { return b[0] == 0xFF && (b[1] & 0xF6) == 0xF0; }

}  // namespace

// Reads up to 64 bytes from where the file stands and tests signatures in a fixed order. Anything
// unrecognised, including a short or empty file, is taken as MP3.
AudioFormat audio_detect_format(FILE* file) {
  uint8_t head[64] = {0};
  size_t n = std::fread(head, 1, sizeof head, file);
  if (n >= 10 && std::memcmp(head, "ID3", 3) == 0) {
    uint8_t after[8] = {0};
    // An ID3v2 tag is skipped by its size plus its 10-byte header, and the bytes after it decide
    // between FLAC, ADTS AAC and MP3. A failed seek or a short read gives MP3.
    long skip = 10 + (long)syncsafe(head + 6);
    size_t got = 0;
    if (std::fseek(file, skip, SEEK_SET) == 0) got = std::fread(after, 1, sizeof after, file);
    if (got < 4) return kAudioFormatMp3;
    if (std::memcmp(after, "fLaC", 4) == 0) return kAudioFormatFlac;
    if (after[0] != 0xFF) return kAudioFormatMp3;
    return adts_sync(after) ? kAudioFormatAac : kAudioFormatMp3;
  }
  if (n >= 4 && std::memcmp(head, "fLaC", 4) == 0) return kAudioFormatFlac;
  if (n >= 12 && audio_wav_is_riff(head) && std::memcmp(head + 8, "WAVE", 4) == 0) return kAudioFormatWav;
  if (n >= 40 && audio_wav_is_wave64(head)) return kAudioFormatWav;
  if (n >= 4 && std::memcmp(head, "OggS", 4) == 0) {
    // Ogg is taken as Opus only when "OpusHead" appears from offset 26 within the bytes read.
    // Fewer than 26 + 8 = 34 bytes cannot hold it, so the file is taken as Vorbis.
    if (n < 34) return kAudioFormatVorbis;
    for (size_t i = 26; i + 8 <= n; i++) {
      if (std::memcmp(head + i, "OpusHead", 8) == 0) return kAudioFormatOpus;
    }
    return kAudioFormatVorbis;
  }
  if (n >= 8 && std::memcmp(head + 4, "ftyp", 4) == 0) return kAudioFormatMp4;
  if (n >= 2 && adts_sync(head)) return kAudioFormatAac;
  return kAudioFormatMp3;
}

// Drops the previous chapters and closes any open decoder before trying the new file, so a failure
// leaves nothing open. The file is opened once only to detect its format, then closed before the
// decoder opens it by its host path.
bool audio_open_file(const char* device_path) {
  char host_buffer[kAudioHostPathSize];
  // A null device path leaves host null, and the function goes on to fail.
  const char* host = device_path ? fs_map_path(device_path, host_buffer, sizeof host_buffer) : nullptr;
  audio_chapters_free();
  audio_close_file();
  g_open.info = StreamInfo{};
  g_open.failed = false;
  // The status, bookmark and part files are line-based: a path holding a
  // line break or a tab could not be written back, so it is not played.
  bool usable = host && std::strlen(device_path) <= kAudioDevicePathMax && !std::strpbrk(device_path, "\t\r\n");
  // The "e" in the mode is glibc's close-on-exec flag.
  FileHandle file(usable ? std::fopen(host, "rbe") : nullptr);
  if (file) {
    const AudioDecoder* decoder = &kAudioDecoders[audio_detect_format(file.get())];
    file.reset();
    StreamInfo info{};
    int ok = decoder->open(host, &info);
    // An open that succeeds but reports a rate below kAudioMinRate or no channels counts as a
    // failure. A NaN, infinite or negative duration is kept as 0 rather than refused.
    if (ok && info.sample_rate >= kAudioMinRate && info.channels >= 1) {
      if (!std::isfinite(info.duration_s) || info.duration_s < 0) info.duration_s = 0;
      g_open.decoder = decoder;
      g_open.info = info;
      audio_engine_file_opened(device_path, info);
      std::fprintf(stderr, "fvaudio: %d Hz %d ch %.1fs chapters=%d\n", info.sample_rate, info.channels,
                   info.duration_s, audio_chapter_count());
      // The chapters that decoder->open appended are published only once the stream has been
      // accepted.
      audio_chapters_publish(audio_chapters(), audio_chapter_count());
      return true;
    }
    // On failure the decoder is closed and any chapters its open appended are dropped. No decoder
    // stays set, since audio_close_file cleared it above.
    decoder->close();
    audio_chapters_free();
  }
  std::fprintf(stderr, "fvaudio: cannot decode %s\n", device_path ? device_path : "(null)");
  return false;
}

const AudioDecoder* audio_decoder() { return g_open.decoder; }
const StreamInfo& audio_stream() { return g_open.info; }

void audio_close_file() {
  if (g_open.decoder) g_open.decoder->close();
  g_open.decoder = nullptr;
}

void audio_stream_format_changed(int32_t sample_rate, int32_t channels) {
  g_open.info.sample_rate = sample_rate;
  // Channels are capped at two: a report of 6 stores 2.
  g_open.info.channels = channels < 2 ? channels : 2;
}

double audio_probe_length(const char* host_path) {
  FileHandle file(host_path ? std::fopen(host_path, "rbe") : nullptr);
  if (!file) return 0;
  AudioFormat format = audio_detect_format(file.get());
  file.reset();
  // ADTS, MP3 and Vorbis lengths are counted as their decoders count them
  // (FFmpeg's probe estimates the first two from the bit rate of the first
  // frames, and sees one link of a chained Ogg).
  double counted = format == kAudioFormatAac      ? audio_adts_length(host_path)
                   : format == kAudioFormatMp3    ? audio_mp3_length(host_path)
                   : format == kAudioFormatVorbis ? audio_vorbis_length(host_path)
                                                  : 0;
  // Returns 0 for a file that does not open. Otherwise it uses the format's own counter where one
  // exists, and falls back to mf_probe_duration when the counter gives 0 or less or the format has
  // none.
  return counted > 0 ? counted : mf_probe_duration(host_path);
}

int audio_probe_chapters(const char* host_path, void (*add)(void* context, double start_s, const char* title),
                         void* context) {
  FileHandle file(host_path ? std::fopen(host_path, "rbe") : nullptr);
  if (!file) return 0;
  AudioFormat format = audio_detect_format(file.get());
  file.reset();
  // MP3 and MP4 chapters come from mf_probe_chapters. FLAC, Vorbis and Opus comments go into a
  // private table, so the engine's staging table is left as it was. Other formats report no
  // chapters.
  switch (format) {
    case kAudioFormatMp3:
    case kAudioFormatMp4:
      return mf_probe_chapters(host_path, add, context);
    case kAudioFormatFlac:
    case kAudioFormatVorbis:
    case kAudioFormatOpus: {
      // FFmpeg drops a chapter name given before its start: the comments are
      // read as the adapters read them.
      auto staged = std::make_unique<CommentChapters>();
      bool read = format == kAudioFormatFlac ? audio_flac_comment_chapters(host_path, staged.get())
                                             : audio_ogg_comment_chapters(host_path, staged.get());
      return read ? audio_comment_chapters_each(*staged, add, context) : 0;
    }
    default:
      return 0;
  }
}

void audio_stream_failed() { g_open.failed = true; }
bool audio_stream_has_failed() { return g_open.failed; }

// Multiplies and truncates toward zero: 2.5 s at 44100 Hz gives 110250 frames. Zero, negative and
// NaN give 0, and anything at or above INT64_MAX / 2 is clamped there.
int64_t audio_seconds_to_frames(double seconds, double rate) {
  double frames = seconds * rate;
  if (!(frames > 0)) return 0;
  constexpr double kMax = (double)(INT64_MAX / 2);
  if (frames >= kMax) return INT64_MAX / 2;
  return (int64_t)frames;
}

void audio_copy_channels(const int16_t* src, uint64_t frames, uint32_t src_channels, int16_t* dst,
                         uint32_t dst_channels) {
  if (src_channels == dst_channels) {
    // memmove allows overlapping buffers; when src is dst there is nothing to copy.
    if (src != dst) std::memmove(dst, src, (size_t)frames * src_channels * sizeof(int16_t));
    return;
  }
  for (uint64_t f = 0; f < frames; f++) {
    const int16_t* in = src + f * src_channels;
    int16_t* out = dst + f * dst_channels;
    // Each output channel takes the input channel of the same number, or channel 0 when the input
    // has fewer. Mono to stereo repeats the sample, and stereo to mono keeps the first channel.
    for (uint32_t c = 0; c < dst_channels; c++) out[c] = in[c < src_channels ? c : 0];
  }
}
