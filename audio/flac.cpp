// FLAC adapter. See flac.h. libFLAC hands decoded blocks (planar int32, up
// to 65535 frames) to the write callback; they are kept, interleaved and
// reduced to at most two 16-bit channels, in a carry buffer that reads drain.
#include "audio/flac.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_decoder.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "audio/chapters.h"

namespace {

struct FlacState {
  FLAC__StreamDecoder* decoder = nullptr;
  FILE* file = nullptr;
  uint32_t rate = 0;
  uint32_t channels = 0;      // the stream's
  uint32_t kept = 0;          // channels in the carry buffer (at most 2)
  uint32_t bits = 0;
  uint64_t total = 0;         // frames, 0 when unknown
  bool at_end = false;
  std::vector<int16_t> carry;
  size_t carry_pos = 0;       // frames already handed out
  uint64_t reached = 0;       // the sample after the last one decoded (or the seek target)
};

FlacState g_flac;

constexpr int kFlacSeekTries = 40;

size_t carry_frames() { return g_flac.kept ? g_flac.carry.size() / g_flac.kept - g_flac.carry_pos : 0; }

FLAC__StreamDecoderReadStatus read_cb(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void*) {
  if (*bytes == 0) return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
  *bytes = std::fread(buffer, 1, *bytes, g_flac.file);
  if (*bytes == 0) {
    return std::ferror(g_flac.file) ? FLAC__STREAM_DECODER_READ_STATUS_ABORT
                                    : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
  }
  return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderSeekStatus seek_cb(const FLAC__StreamDecoder*, FLAC__uint64 offset, void*) {
  if (offset > (FLAC__uint64)INT64_MAX) return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
  return fseeko(g_flac.file, (off_t)offset, SEEK_SET) == 0 ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
                                                           : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
}

FLAC__StreamDecoderTellStatus tell_cb(const FLAC__StreamDecoder*, FLAC__uint64* offset, void*) {
  off_t at = ftello(g_flac.file);
  if (at < 0) return FLAC__STREAM_DECODER_TELL_STATUS_ERROR;
  *offset = (FLAC__uint64)at;
  return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus length_cb(const FLAC__StreamDecoder*, FLAC__uint64* length, void*) {
  struct stat st;
  if (fstat(fileno(g_flac.file), &st) != 0) return FLAC__STREAM_DECODER_LENGTH_STATUS_ERROR;
  *length = (FLAC__uint64)st.st_size;
  return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool eof_cb(const FLAC__StreamDecoder*, void*) { return std::feof(g_flac.file) != 0; }

FLAC__StreamDecoderWriteStatus write_cb(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                        const FLAC__int32* const buffer[], void*) {
  uint32_t blocksize = frame->header.blocksize;
  uint32_t channels = frame->header.channels;
  uint32_t bits = frame->header.bits_per_sample ? frame->header.bits_per_sample : g_flac.bits;
  if (channels == 0 || bits == 0 || bits > 32 || g_flac.kept == 0) return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  uint32_t kept = g_flac.kept <= channels ? g_flac.kept : channels;
  uint64_t gap = 0;
  if (frame->header.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER) {
    // Each frame says where it starts: after damage the decoder resumes at
    // a later frame, and the frames lost play as silence so what follows
    // keeps its time. A frame before the one expected (sync-like bytes in
    // the damage) is not played.
    uint64_t start = frame->header.number.sample_number;
    if (start < g_flac.reached) return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    if (g_flac.total == 0 || start + blocksize <= g_flac.total) gap = start - g_flac.reached;
    g_flac.reached = start + blocksize;
  }
  if (g_flac.carry_pos) {
    g_flac.carry.erase(g_flac.carry.begin(), g_flac.carry.begin() + (ptrdiff_t)(g_flac.carry_pos * g_flac.kept));
    g_flac.carry_pos = 0;
  }
  g_flac.carry.insert(g_flac.carry.end(), (size_t)gap * g_flac.kept, 0);
  size_t base = g_flac.carry.size();
  g_flac.carry.resize(base + (size_t)blocksize * g_flac.kept);
  int16_t* out = g_flac.carry.data() + base;
  for (uint32_t i = 0; i < blocksize; i++) {
    for (uint32_t c = 0; c < g_flac.kept; c++) {
      int32_t s = buffer[c < kept ? c : 0][i];
      out[(size_t)i * g_flac.kept + c] =
          (int16_t)(bits >= 16 ? (s >> (bits - 16)) : (int32_t)((uint32_t)s << (16 - bits)));
    }
  }
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void metadata_cb(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void*) {
  if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO) {
    const FLAC__StreamMetadata_StreamInfo& si = metadata->data.stream_info;
    g_flac.rate = si.sample_rate;
    g_flac.channels = si.channels;
    g_flac.kept = si.channels < 2 ? si.channels : 2;
    g_flac.bits = si.bits_per_sample;
    g_flac.total = si.total_samples;
  } else if (metadata->type == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
    const FLAC__StreamMetadata_VorbisComment& vc = metadata->data.vorbis_comment;
    for (FLAC__uint32 i = 0; i < vc.num_comments; i++) {
      const FLAC__StreamMetadata_VorbisComment_Entry& entry = vc.comments[i];
      if (entry.entry) audio_chapter_comment_parse(reinterpret_cast<const char*>(entry.entry), entry.length);
    }
  }
}

void error_cb(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

bool stream_ended() {
  FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(g_flac.decoder);
  return state == FLAC__STREAM_DECODER_END_OF_STREAM || state >= FLAC__STREAM_DECODER_OGG_ERROR;
}

}  // namespace

int audio_flac_open(const char* host_path, StreamInfo* info) {
  audio_flac_close();
  audio_comment_chapters_reset();
  if (!host_path) return 0;
  g_flac.file = std::fopen(host_path, "rbe");
  if (!g_flac.file) return 0;
  g_flac.decoder = FLAC__stream_decoder_new();
  if (!g_flac.decoder) return 0;
  FLAC__stream_decoder_set_metadata_respond(g_flac.decoder, FLAC__METADATA_TYPE_VORBIS_COMMENT);
  if (FLAC__stream_decoder_init_stream(g_flac.decoder, read_cb, seek_cb, tell_cb, length_cb, eof_cb, write_cb,
                                       metadata_cb, error_cb, nullptr) != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
    return 0;
  }
  if (!FLAC__stream_decoder_process_until_end_of_metadata(g_flac.decoder)) return 0;
  if (g_flac.rate == 0 || g_flac.channels == 0) return 0;
  audio_chapters_from_comments();
  info->sample_rate = (int32_t)g_flac.rate;
  info->channels = (int32_t)g_flac.kept;
  info->duration_s = (double)g_flac.total / (double)g_flac.rate;
  return 1;
}

uint64_t audio_flac_read(int16_t* out, uint64_t max_frames, uint32_t out_channels) {
  if (!g_flac.decoder || g_flac.at_end || out_channels == 0) return 0;
  uint64_t done = 0;
  while (done < max_frames) {
    size_t available = carry_frames();
    if (available == 0) {
      if (stream_ended() || !FLAC__stream_decoder_process_single(g_flac.decoder)) {
        // Only the end of the stream is an end; any other stop, or an end
        // well before the length the stream gives, is a failure.
        if (FLAC__stream_decoder_get_state(g_flac.decoder) != FLAC__STREAM_DECODER_END_OF_STREAM ||
            (g_flac.total > 0 && g_flac.reached + g_flac.rate < g_flac.total)) {
          audio_stream_failed();
        }
        break;
      }
      continue;
    }
    size_t take = available < max_frames - done ? available : (size_t)(max_frames - done);
    audio_copy_channels(g_flac.carry.data() + g_flac.carry_pos * g_flac.kept, take, g_flac.kept,
                        out + done * out_channels, out_channels);
    g_flac.carry_pos += take;
    done += take;
  }
  return done;
}

void audio_flac_seek(double seconds) {
  if (!g_flac.decoder) return;
  int64_t frame = audio_seconds_to_frames(seconds, (double)g_flac.rate);
  g_flac.carry.clear();
  g_flac.carry_pos = 0;
  g_flac.at_end = g_flac.total > 0 && (uint64_t)frame >= g_flac.total;
  if (g_flac.at_end) return;
  // A target inside damage has no frame to land on: the first good one
  // after it is sought (a quarter second at a time), and the time before it
  // plays as the damage's silence.
  uint64_t step = g_flac.rate / 4 + 1;
  for (int tries = 0; tries < kFlacSeekTries; tries++) {
    uint64_t at = (uint64_t)frame + (uint64_t)tries * step;
    if (g_flac.total > 0 && at >= g_flac.total) break;
    g_flac.carry.assign((size_t)(at - (uint64_t)frame) * g_flac.kept, 0);
    g_flac.carry_pos = 0;
    g_flac.reached = at;
    if (FLAC__stream_decoder_seek_absolute(g_flac.decoder, (FLAC__uint64)at)) return;
    if (FLAC__stream_decoder_get_state(g_flac.decoder) == FLAC__STREAM_DECODER_SEEK_ERROR) {
      FLAC__stream_decoder_flush(g_flac.decoder);
    }
  }
  g_flac.carry.clear();
  g_flac.carry_pos = 0;
}

void audio_flac_close() {
  if (g_flac.decoder) {
    FLAC__stream_decoder_finish(g_flac.decoder);
    FLAC__stream_decoder_delete(g_flac.decoder);
  }
  if (g_flac.file) std::fclose(g_flac.file);
  g_flac.decoder = nullptr;
  g_flac.file = nullptr;
  g_flac.rate = g_flac.channels = g_flac.kept = g_flac.bits = 0;
  g_flac.total = 0;
  g_flac.at_end = false;
  g_flac.carry.clear();
  g_flac.carry_pos = 0;
  g_flac.reached = 0;
}

bool audio_flac_comment_chapters(const char* host_path, CommentChapters* into) {
  FLAC__StreamMetadata* tags = nullptr;
  if (!host_path || !FLAC__metadata_get_tags(host_path, &tags) || !tags) return false;
  const FLAC__StreamMetadata_VorbisComment& vc = tags->data.vorbis_comment;
  for (FLAC__uint32 i = 0; i < vc.num_comments; i++) {
    const FLAC__StreamMetadata_VorbisComment_Entry& entry = vc.comments[i];
    if (entry.entry) audio_chapter_comment_parse(reinterpret_cast<const char*>(entry.entry), entry.length, into);
  }
  FLAC__metadata_object_delete(tags);
  return true;
}
