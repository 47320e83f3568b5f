// FLAC through libFLAC's stream decoder over our own file callbacks, with
// chapters from CHAPTERnnn Vorbis comments. Samples of any depth are shifted
// to 16 bits; wider streams give their first two channels.
#pragma once
#include <cstdint>

#include "audio/decoder.h"

int audio_flac_open(const char* host_path, StreamInfo* info);
uint64_t audio_flac_read(int16_t* out, uint64_t max_frames, uint32_t out_channels);
void audio_flac_seek(double seconds);
void audio_flac_close();
