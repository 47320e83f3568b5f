// The audio decoder table and the one open stream. Every file the engine
// plays goes through audio_open_file: its first bytes pick one of seven
// decoders (MP3, FLAC, ADTS AAC, WAV, Ogg Vorbis, Ogg Opus, MP4), which opens
// it, fills StreamInfo and appends the file's chapters. One stream at a time;
// each adapter keeps its state in module globals. Engine thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr int kAudioMinRate = 4000;
constexpr size_t kAudioDevicePathMax = 4095;  // bytes of a device path kept
constexpr size_t kAudioHostPathSize = 4400;

struct StreamInfo {
  int32_t sample_rate;  // Hz
  int32_t channels;     // reported; at most 2 except for AAC/MP4
  double duration_s;    // 0 when the decoder cannot tell
};

// One entry per format. read delivers up to max_frames interleaved frames of
// out_channels (1 or 2) samples, the first channels of the stream's frame;
// 0 is the end or a failure. close tolerates a half-open state.
struct AudioDecoder {
  int (*open)(const char* host_path, StreamInfo* info);
  uint64_t (*read)(int16_t* out, uint64_t max_frames, uint32_t out_channels);
  void (*seek)(double seconds);
  void (*close)();
};

enum AudioFormat : int {
  kAudioFormatMp3 = 0,
  kAudioFormatFlac = 1,
  kAudioFormatAac = 2,
  kAudioFormatWav = 3,
  kAudioFormatVorbis = 4,
  kAudioFormatOpus = 5,
  kAudioFormatMp4 = 6,
  kAudioFormatCount = 7,
};

extern const AudioDecoder kAudioDecoders[kAudioFormatCount];

// The decoder for the file at its start (reads up to 64 bytes, and 8 after an
// ID3 tag). Never fails: anything unknown is MP3.
AudioFormat audio_detect_format(FILE* file);

// Opens the device path through the table, publishes "audio.chapters" and
// tells the engine (sink, resume file). False after "fvaudio: cannot decode
// ..." on standard error, with no decoder open and the old chapter file kept.
bool audio_open_file(const char* device_path);
// The open stream's decoder (null when none) and its info.
const AudioDecoder* audio_decoder();
const StreamInfo& audio_stream();
// Closes the open stream, if any.
void audio_close_file();
// Called by an adapter's read: the frames it returns from this read on have
// a new rate or channel count (the engine reopens its output for them).
void audio_stream_format_changed(int32_t sample_rate, int32_t channels);
// Called by an adapter's read that cannot go on although the stream has not
// ended (its 0 is then a failure, not the end); cleared by the next open.
void audio_stream_failed();
bool audio_stream_has_failed();

// A file's length without opening a stream (for a book not playing): the one
// the decoder will report, 0 when unknown. ADTS, MP3 and Vorbis streams are
// measured as their decoders measure them (frames counted, damage's lost
// time included, every link of a chain); the rest is FFmpeg's probe of the
// headers. An MP3 or ADTS file is read whole for it.
double audio_probe_length(const char* host_path);

// A file's chapters without opening a stream (for a book not playing), as
// the decoder will list them: comments of FLAC, Vorbis and Opus read as the
// adapters read them, MP3 and MP4 headers through FFmpeg. add gets them in
// no set order; returns their count.
int audio_probe_chapters(const char* host_path, void (*add)(void* context, double start_s, const char* title),
                         void* context);

// Seconds to a frame index at rate, truncated and saturated to 0 ..
// INT64_MAX / 2 (NaN and negatives give 0).
int64_t audio_seconds_to_frames(double seconds, double rate);
// Copies frames of src_channels interleaved samples to dst_channels: the
// first channels of each frame, channel 0 repeated when the source has fewer.
// dst may equal src when dst_channels <= src_channels.
void audio_copy_channels(const int16_t* src, uint64_t frames, uint32_t src_channels, int16_t* dst,
                         uint32_t dst_channels);
