// AAC and MP4 family audio (MP4, M4A, M4B, ADTS) decoded to interleaved
// 16-bit PCM through FFmpeg. One reader at a time, used by the audio engine's
// thread only. Decoded frames land in a carry buffer in the stream's own
// channel order; reads map them onto the caller's channel count. The probes
// of a file's length and chapters, for any audio file, may run on any thread.
//
// Seeking asks the demuxer for a point about 0.1 s before the target
// (backwards to a key frame), then drops decoded samples up to the target,
// so the position is sample-exact even where packets are coarse.
//
// FFmpeg is loaded at the first file (platform/linux/dynamic_library), not
// at start-up: its libraries and theirs are most of the program's.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}


#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/adts_frames.h"
#include "platform/file_handle.h"
#include "platform/linux/dynamic_library.h"
#include "platform/services.h"

namespace {

constexpr int kMinRate = 4000;
constexpr int kMaxChannels = 8;
constexpr double kSeekLeadSeconds = 0.1;
constexpr int kMaxErrorRun = 64;
constexpr int64_t kUnknownSample = INT64_MIN;
constexpr int64_t kMaxGapSeconds = 3600;  // a longer gap is a damaged time, not lost sound

struct MediaReader {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  SwrContext* resample = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  int stream = -1;
  int rate = 0;
  int channels = 0;             // the stream's own
  int in_channels = 0;          // what the resampler takes: the last
  int in_format = -1;           // frame's channel count, sample format
  int in_rate = 0;              // and rate
  std::vector<int16_t> carry;   // interleaved, stream channels
  size_t carry_pos = 0;         // in frames
  int64_t skip_until = -1;      // drop samples before this sample index after a seek
  int64_t skip_frames = 0;      // frames still to drop from a fresh start
  int64_t next_sample = INT64_MIN;  // the time, in samples, of the next one decoded; unknown
  bool timed = false;           // packet times come from a sample table or the ADTS walk
  double duration = 0;          // seconds, as given at open
  // A raw ADTS stream is read frame by frame by our own walk (FFmpeg's
  // demuxer only counts the frames it finds, so damage would shift every
  // time after it, and its length is a guess from the bit rate).
  FileHandle adts_file;
  AdtsStream adts;
  std::vector<uint8_t> adts_packet;
  std::string path;             // to start afresh
  bool draining = false;
  bool finished = false;
  bool failed = false;          // finished by errors before the stream's end
  int errors = 0;               // decode errors since the last good frame
};

MediaReader g_media;

// The FFmpeg calls this module makes, bound at the first AAC or MP4 file.
struct FfmpegApi {
  decltype(&::av_channel_layout_copy) av_channel_layout_copy;
  decltype(&::av_channel_layout_default) av_channel_layout_default;
  decltype(&::av_channel_layout_uninit) av_channel_layout_uninit;
  decltype(&::av_dict_get) av_dict_get;
  decltype(&::av_find_best_stream) av_find_best_stream;
  decltype(&::av_frame_alloc) av_frame_alloc;
  decltype(&::av_frame_free) av_frame_free;
  decltype(&::av_frame_unref) av_frame_unref;
  decltype(&::av_log_set_level) av_log_set_level;
  decltype(&::av_new_packet) av_new_packet;
  decltype(&::av_packet_alloc) av_packet_alloc;
  decltype(&::av_packet_free) av_packet_free;
  decltype(&::av_packet_unref) av_packet_unref;
  decltype(&::av_read_frame) av_read_frame;
  decltype(&::av_rescale_q) av_rescale_q;
  decltype(&::av_seek_frame) av_seek_frame;
  decltype(&::avcodec_alloc_context3) avcodec_alloc_context3;
  decltype(&::avcodec_flush_buffers) avcodec_flush_buffers;
  decltype(&::avcodec_free_context) avcodec_free_context;
  decltype(&::avcodec_open2) avcodec_open2;
  decltype(&::avcodec_parameters_to_context) avcodec_parameters_to_context;
  decltype(&::avcodec_receive_frame) avcodec_receive_frame;
  decltype(&::avcodec_send_packet) avcodec_send_packet;
  decltype(&::avformat_close_input) avformat_close_input;
  decltype(&::avformat_find_stream_info) avformat_find_stream_info;
  decltype(&::avformat_open_input) avformat_open_input;
  decltype(&::swr_alloc_set_opts2) swr_alloc_set_opts2;
  decltype(&::swr_convert) swr_convert;
  decltype(&::swr_free) swr_free;
  decltype(&::swr_get_out_samples) swr_get_out_samples;
  decltype(&::swr_init) swr_init;
};
FfmpegApi ff;

// Load FFmpeg's four libraries once, at the first file that needs them
// rather than at start-up; false when they cannot be loaded (every such file
// then fails to open).
bool load_ffmpeg() {
  // The sonames of the versions the headers describe.
  void* util = dynamic_library_open("libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR));
  void* resample = dynamic_library_open("libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR));
  void* codec = dynamic_library_open("libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR));
  void* format = dynamic_library_open("libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR));
  FfmpegApi& f = ff;
  bool ready = dynamic_library_bind(util, "av_channel_layout_copy", &f.av_channel_layout_copy) &&
               dynamic_library_bind(util, "av_channel_layout_default", &f.av_channel_layout_default) &&
               dynamic_library_bind(util, "av_channel_layout_uninit", &f.av_channel_layout_uninit) &&
               dynamic_library_bind(util, "av_dict_get", &f.av_dict_get) &&
               dynamic_library_bind(format, "av_find_best_stream", &f.av_find_best_stream) &&
               dynamic_library_bind(util, "av_frame_alloc", &f.av_frame_alloc) &&
               dynamic_library_bind(util, "av_frame_free", &f.av_frame_free) &&
               dynamic_library_bind(util, "av_frame_unref", &f.av_frame_unref) &&
               dynamic_library_bind(util, "av_log_set_level", &f.av_log_set_level) &&
               dynamic_library_bind(codec, "av_new_packet", &f.av_new_packet) &&
               dynamic_library_bind(codec, "av_packet_alloc", &f.av_packet_alloc) &&
               dynamic_library_bind(codec, "av_packet_free", &f.av_packet_free) &&
               dynamic_library_bind(codec, "av_packet_unref", &f.av_packet_unref) &&
               dynamic_library_bind(format, "av_read_frame", &f.av_read_frame) &&
               dynamic_library_bind(util, "av_rescale_q", &f.av_rescale_q) &&
               dynamic_library_bind(format, "av_seek_frame", &f.av_seek_frame) &&
               dynamic_library_bind(codec, "avcodec_alloc_context3", &f.avcodec_alloc_context3) &&
               dynamic_library_bind(codec, "avcodec_flush_buffers", &f.avcodec_flush_buffers) &&
               dynamic_library_bind(codec, "avcodec_free_context", &f.avcodec_free_context) &&
               dynamic_library_bind(codec, "avcodec_open2", &f.avcodec_open2) &&
               dynamic_library_bind(codec, "avcodec_parameters_to_context", &f.avcodec_parameters_to_context) &&
               dynamic_library_bind(codec, "avcodec_receive_frame", &f.avcodec_receive_frame) &&
               dynamic_library_bind(codec, "avcodec_send_packet", &f.avcodec_send_packet) &&
               dynamic_library_bind(format, "avformat_close_input", &f.avformat_close_input) &&
               dynamic_library_bind(format, "avformat_find_stream_info", &f.avformat_find_stream_info) &&
               dynamic_library_bind(format, "avformat_open_input", &f.avformat_open_input) &&
               dynamic_library_bind(resample, "swr_alloc_set_opts2", &f.swr_alloc_set_opts2) &&
               dynamic_library_bind(resample, "swr_convert", &f.swr_convert) &&
               dynamic_library_bind(resample, "swr_free", &f.swr_free) &&
               dynamic_library_bind(resample, "swr_get_out_samples", &f.swr_get_out_samples) &&
               dynamic_library_bind(resample, "swr_init", &f.swr_init);
  return ready;
}

bool ffmpeg_ready() {
  static DynamicLibraryOnce library;
  return dynamic_library_ready(&library, load_ffmpeg);
}


size_t carry_frames() {
  return g_media.channels ? g_media.carry.size() / (size_t)g_media.channels - g_media.carry_pos : 0;
}

// Sets the resampler up to take frames of in's channels, sample format and
// rate into the stream's own rate and channel count as given at open.
bool resample_from(const AVChannelLayout& layout, int format, int rate) {
  int channels = layout.nb_channels;
  if (channels < 1 || channels > kMaxChannels || rate < kMinRate || format < 0) return false;
  AVChannelLayout in_layout{};
  if (layout.order == AV_CHANNEL_ORDER_UNSPEC) {
    ff.av_channel_layout_default(&in_layout, channels);
  } else if (ff.av_channel_layout_copy(&in_layout, &layout) < 0) {
    return false;
  }
  AVChannelLayout out_layout{};
  ff.av_channel_layout_default(&out_layout, g_media.channels);
  int r = ff.swr_alloc_set_opts2(&g_media.resample, &out_layout, AV_SAMPLE_FMT_S16, g_media.rate, &in_layout,
                                 (AVSampleFormat)format, rate, 0, nullptr);
  ff.av_channel_layout_uninit(&in_layout);
  ff.av_channel_layout_uninit(&out_layout);
  if (r < 0 || ff.swr_init(g_media.resample) < 0) {
    g_media.in_format = -1;
    return false;
  }
  g_media.in_channels = channels;
  g_media.in_format = format;
  g_media.in_rate = rate;
  return true;
}

// Appends the converted frame to the carry buffer, minus what a seek skips.
void append_converted(const AVFrame* frame) {
  // A stream may change its channels, sample format or rate midway: the
  // resampler is set up again for the frame (never fed planes it does not
  // expect), and the output keeps the format it was opened with.
  if (frame && (frame->ch_layout.nb_channels != g_media.in_channels || frame->format != g_media.in_format ||
                frame->sample_rate != g_media.in_rate)) {
    if (!resample_from(frame->ch_layout, frame->format, frame->sample_rate)) return;
  }
  if (g_media.in_format < 0) return;
  int out_max = ff.swr_get_out_samples(g_media.resample, frame ? frame->nb_samples : 0);
  if (out_max <= 0) return;
  std::vector<int16_t> out((size_t)out_max * (size_t)g_media.channels);
  uint8_t* out_planes[1] = {reinterpret_cast<uint8_t*>(out.data())};
  int got = ff.swr_convert(g_media.resample, out_planes, out_max,
                        frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr,
                        frame ? frame->nb_samples : 0);
  if (got <= 0) return;
  size_t first = 0;
  int64_t start = kUnknownSample;
  if (frame && frame->best_effort_timestamp != AV_NOPTS_VALUE) {
    AVRational tb = g_media.format->streams[g_media.stream]->time_base;
    start = ff.av_rescale_q(frame->best_effort_timestamp, tb, AVRational{1, g_media.rate});
  }
  // A frame that would not decode leaves a gap in the times of those after
  // it (an MP4 sample table keeps each frame's time): silence stands in for
  // it, so what follows plays at its true time. A raw ADTS stream's times
  // are only a count of the frames the demuxer found.
  if (g_media.timed && start != kUnknownSample && g_media.next_sample != kUnknownSample) {
    int64_t gap = start - g_media.next_sample;
    if (gap > g_media.rate / 200 && gap <= (int64_t)g_media.rate * kMaxGapSeconds) {
      out.insert(out.begin(), (size_t)gap * (size_t)g_media.channels, 0);
      got += (int)gap;
      start -= gap;
    }
  }
  g_media.next_sample = start != kUnknownSample ? start + got
                        : g_media.next_sample != kUnknownSample ? g_media.next_sample + got
                                                                : kUnknownSample;
  if (g_media.skip_until >= 0 && start != kUnknownSample) {
    if (start + got <= g_media.skip_until) return;  // wholly before the target
    if (start < g_media.skip_until) first = (size_t)(g_media.skip_until - start);
  }
  g_media.skip_until = -1;
  if (g_media.skip_frames > 0) {
    size_t drop = (size_t)std::min<int64_t>(g_media.skip_frames, (int64_t)((size_t)got - first));
    first += drop;
    g_media.skip_frames -= (int64_t)drop;
  }
  // Compact the consumed part before growing.
  if (g_media.carry_pos) {
    g_media.carry.erase(g_media.carry.begin(), g_media.carry.begin() + (ptrdiff_t)(g_media.carry_pos * g_media.channels));
    g_media.carry_pos = 0;
  }
  g_media.carry.insert(g_media.carry.end(), out.begin() + (ptrdiff_t)(first * g_media.channels),
                       out.begin() + (ptrdiff_t)((size_t)got * g_media.channels));
}

// The next packet of the stream: from the demuxer, or the next good ADTS
// frame with its time from our walk.
int read_packet() {
  if (!g_media.adts_file) return ff.av_read_frame(g_media.format, g_media.packet);
  double time = 0;
  if (!adts_next_frame(&g_media.adts, &g_media.adts_packet, &time)) return AVERROR_EOF;
  if (ff.av_new_packet(g_media.packet, (int)g_media.adts_packet.size()) < 0) return AVERROR_EOF;
  std::memcpy(g_media.packet->data, g_media.adts_packet.data(), g_media.adts_packet.size());
  AVStream* st = g_media.format->streams[g_media.stream];
  g_media.packet->pts = g_media.packet->dts =
      ff.av_rescale_q(std::llround(time), AVRational{1, g_media.adts.rate}, st->time_base);
  g_media.packet->stream_index = g_media.stream;
  return 0;
}

// Decodes until the carry buffer holds something or the stream ends.
void decode_more() {
  while (!g_media.finished && carry_frames() == 0) {
    int r = ff.avcodec_receive_frame(g_media.codec, g_media.frame);
    if (r == 0) {
      g_media.errors = 0;
      append_converted(g_media.frame);
      ff.av_frame_unref(g_media.frame);
      continue;
    }
    if (r == AVERROR_EOF) {
      append_converted(nullptr);  // what the resampler still holds
      g_media.finished = true;
      // A timed stream that runs out well before its length lost the rest
      // (cut short or unreadable since it was opened).
      if (g_media.timed && g_media.duration > 0 && g_media.next_sample != kUnknownSample &&
          (double)g_media.next_sample + g_media.rate < g_media.duration * g_media.rate) {
        g_media.failed = true;
      }
      break;
    }
    // A timed stream (a sample table, or our ADTS walk) knows where every
    // packet lies: its damaged packets are passed over however many they
    // are, and the time they held becomes silence.
    if (r != AVERROR(EAGAIN) && ++g_media.errors > kMaxErrorRun && !g_media.timed) {
      // A damaged frame is passed over (the next packet follows); a long run
      // of them without a good one between means the rest cannot be played.
      g_media.finished = true;
      g_media.failed = true;
      break;
    }
    if (g_media.draining) {
      g_media.finished = true;
      break;
    }
    r = read_packet();
    if (r < 0) {
      g_media.draining = true;
      ff.avcodec_send_packet(g_media.codec, nullptr);
      continue;
    }
    if (g_media.packet->stream_index == g_media.stream) {
      // A damaged packet is skipped; the decoder goes on with the next.
      ff.avcodec_send_packet(g_media.codec, g_media.packet);
    }
    ff.av_packet_unref(g_media.packet);
  }
}

}  // namespace

void mf_reader_close() {
  // Anything to free was made through the loaded library.
  if (g_media.resample || g_media.codec || g_media.format || g_media.packet || g_media.frame) {
    ff.swr_free(&g_media.resample);
    ff.avcodec_free_context(&g_media.codec);
    ff.avformat_close_input(&g_media.format);
    ff.av_packet_free(&g_media.packet);
    ff.av_frame_free(&g_media.frame);
  }
  g_media = MediaReader{};
}

bool mf_reader_open(const char* host_path, int* rate, int* out_channels, double* duration_s) {
  mf_reader_close();
  if (!host_path || !ffmpeg_ready()) return false;
  ff.av_log_set_level(AV_LOG_ERROR);
  if (ff.avformat_open_input(&g_media.format, host_path, nullptr, nullptr) < 0) return false;
  if (ff.avformat_find_stream_info(g_media.format, nullptr) < 0) {
    mf_reader_close();
    return false;
  }
  const AVCodec* decoder = nullptr;
  g_media.stream = ff.av_find_best_stream(g_media.format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
  if (g_media.stream < 0 || !decoder) {
    mf_reader_close();
    return false;
  }
  for (unsigned i = 0; i < g_media.format->nb_streams; i++) {
    if ((int)i != g_media.stream) g_media.format->streams[i]->discard = AVDISCARD_ALL;
  }
  AVStream* st = g_media.format->streams[g_media.stream];
  g_media.codec = ff.avcodec_alloc_context3(decoder);
  if (!g_media.codec || ff.avcodec_parameters_to_context(g_media.codec, st->codecpar) < 0 ||
      ff.avcodec_open2(g_media.codec, decoder, nullptr) < 0) {
    mf_reader_close();
    return false;
  }
  int channels = g_media.codec->ch_layout.nb_channels;
  int sample_rate = g_media.codec->sample_rate;
  if (channels < 1 || channels > kMaxChannels || sample_rate < kMinRate) {
    mf_reader_close();
    return false;
  }
  g_media.rate = sample_rate;
  g_media.channels = channels;
  if (!resample_from(g_media.codec->ch_layout, g_media.codec->sample_fmt, sample_rate)) {
    mf_reader_close();
    return false;
  }
  g_media.packet = ff.av_packet_alloc();
  g_media.frame = ff.av_frame_alloc();
  if (!g_media.packet || !g_media.frame) {
    mf_reader_close();
    return false;
  }
  g_media.rate = sample_rate;
  g_media.channels = channels;
  g_media.path = host_path;
  g_media.timed = std::strncmp(g_media.format->iformat->name, "mov", 3) == 0;
  if (std::strcmp(g_media.format->iformat->name, "aac") == 0) {
    g_media.adts_file.reset(std::fopen(host_path, "rbe"));
    if (!g_media.adts_file || !adts_scan(g_media.adts_file.get(), &g_media.adts)) {
      mf_reader_close();
      return false;
    }
    g_media.timed = true;
  }

  double duration = 0;
  if (st->duration != AV_NOPTS_VALUE && st->duration > 0) {
    duration = (double)st->duration * av_q2d(st->time_base);
  } else if (g_media.format->duration != AV_NOPTS_VALUE && g_media.format->duration > 0) {
    duration = (double)g_media.format->duration / AV_TIME_BASE;
  }
  if (g_media.adts_file) duration = g_media.adts.length / g_media.adts.rate;
  g_media.duration = duration;
  if (rate) *rate = sample_rate;
  if (out_channels) *out_channels = channels == 1 ? 1 : 2;
  if (duration_s) *duration_s = duration;
  return true;
}

namespace {

// A file opened for its headers only, in a context of its own (the reader's
// belongs to the engine's thread); null when FFmpeg cannot read it.
struct ProbeCloser {
  void operator()(AVFormatContext* format) const { ff.avformat_close_input(&format); }
};
using Probe = std::unique_ptr<AVFormatContext, ProbeCloser>;

Probe probe_open(const char* host_path) {
  if (!host_path || !ffmpeg_ready()) return nullptr;
  ff.av_log_set_level(AV_LOG_ERROR);
  AVFormatContext* format = nullptr;
  if (ff.avformat_open_input(&format, host_path, nullptr, nullptr) < 0) return nullptr;
  Probe probe(format);
  if (ff.avformat_find_stream_info(format, nullptr) < 0) return nullptr;
  return probe;
}

}  // namespace

double mf_probe_duration(const char* host_path) {
  Probe probe = probe_open(host_path);
  if (!probe) return 0;
  AVFormatContext* format = probe.get();
  double duration = 0;
  int stream = ff.av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  AVStream* st = stream >= 0 ? format->streams[stream] : nullptr;
  if (st && st->duration != AV_NOPTS_VALUE && st->duration > 0) {
    duration = (double)st->duration * av_q2d(st->time_base);
  } else if (st && format->duration != AV_NOPTS_VALUE && format->duration > 0) {
    duration = (double)format->duration / AV_TIME_BASE;
  }
  return std::isfinite(duration) && duration > 0 ? duration : 0;
}

int mf_probe_chapters(const char* host_path, void (*add)(void* context, double start_s, const char* title),
                      void* context) {
  Probe probe = probe_open(host_path);
  if (!probe) return 0;
  int count = 0;
  for (unsigned i = 0; i < probe->nb_chapters; i++) {
    const AVChapter* chapter = probe->chapters[i];
    double start = (double)chapter->start * av_q2d(chapter->time_base);
    if (!std::isfinite(start) || start < 0) continue;
    const AVDictionaryEntry* title = ff.av_dict_get(chapter->metadata, "title", nullptr, 0);
    add(context, start, title && title->value ? title->value : "");
    count++;
  }
  return count;
}

bool mf_reader_failed() { return g_media.failed; }

int mf_reader_read(int16_t* pcm, int frames, int out_channels) {
  if (!g_media.format || !pcm || frames <= 0 || out_channels < 1) return 0;
  int done = 0;
  while (done < frames) {
    if (carry_frames() == 0) decode_more();
    size_t available = carry_frames();
    if (available == 0) break;
    size_t take = available < (size_t)(frames - done) ? available : (size_t)(frames - done);
    const int16_t* src = g_media.carry.data() + g_media.carry_pos * (size_t)g_media.channels;
    int16_t* dst = pcm + (size_t)done * (size_t)out_channels;
    for (size_t f = 0; f < take; f++) {
      for (int c = 0; c < out_channels; c++) {
        dst[c] = src[c < g_media.channels ? c : 0];
      }
      src += g_media.channels;
      dst += out_channels;
    }
    g_media.carry_pos += take;
    done += (int)take;
  }
  return done;
}

void mf_reader_seek(double seconds) {
  if (!g_media.format) return;
  if (!(seconds > 0)) seconds = 0;  // also NaN
  // Counted as the engine counts: the frame at trunc(rate x seconds); a
  // target too far for the stream's clock is past its end.
  constexpr double kFarSeconds = 1e9;
  g_media.carry.clear();
  g_media.carry_pos = 0;
  g_media.next_sample = kUnknownSample;
  g_media.draining = false;
  g_media.failed = false;
  g_media.errors = 0;
  g_media.finished = seconds >= kFarSeconds;
  if (g_media.finished) return;
  if (g_media.adts_file) {
    // Our walk's seek table, then the decoded samples up to the target.
    double lead = seconds > kSeekLeadSeconds ? seconds - kSeekLeadSeconds : 0;
    adts_seek(&g_media.adts, lead * g_media.adts.rate);
    ff.avcodec_flush_buffers(g_media.codec);
    ff.swr_init(g_media.resample);
    g_media.skip_until = (int64_t)(seconds * g_media.rate);
    g_media.next_sample = g_media.skip_until;
    return;
  }
  if (seconds < kSeekLeadSeconds) {
    // Too near the start for the decoder to settle before the target: start
    // afresh, as the straight decode does, and drop up to the target.
    std::string path = g_media.path;
    int rate = 0, channels = 0;
    double duration = 0;
    if (!mf_reader_open(path.c_str(), &rate, &channels, &duration)) return;
    g_media.skip_frames = (int64_t)(seconds * g_media.rate);
    return;
  }
  AVStream* st = g_media.format->streams[g_media.stream];
  double lead = seconds - kSeekLeadSeconds;
  int64_t ts = ff.av_rescale_q((int64_t)(lead * AV_TIME_BASE), AVRational{1, AV_TIME_BASE}, st->time_base);
  if (st->start_time != AV_NOPTS_VALUE) ts += st->start_time;
  bool moved = ff.av_seek_frame(g_media.format, g_media.stream, ts, AVSEEK_FLAG_BACKWARD) >= 0;
  ff.avcodec_flush_buffers(g_media.codec);
  ff.swr_init(g_media.resample);  // forget samples held for the old position
  g_media.skip_until = (int64_t)(seconds * g_media.rate);
  g_media.next_sample = g_media.timed ? g_media.skip_until : kUnknownSample;  // damage at the target is a gap
  // A target the demuxer cannot reach lies past the end: nothing more.
  g_media.finished = !moved;
}
