// Ogg Opus through libopus and our Ogg reader: family 0 streams of one or
// two channels at 48 kHz, chapters from OpusTags comments, sample-exact
// seeks (a bisection on granule positions, then at least 80 ms of decoder
// pre-roll that is decoded and dropped), and the end trimmed at the last
// granule position.
#pragma once
#include <cstdint>

#include "audio/decoder.h"

int audio_opus_open(const char* host_path, StreamInfo* info);
// Polls audio_keep_running between packets: a cleared flag ends the read early.
uint64_t audio_opus_read(int16_t* out, uint64_t max_frames, uint32_t out_channels);
void audio_opus_seek(double seconds);
void audio_opus_close();
// OpusTags body (after its 8-byte magic): comments to the chapter parser.
void audio_opus_tags_parse(const uint8_t* data, size_t length);
