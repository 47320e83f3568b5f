// Ogg Vorbis through stb_vorbis. Our Ogg reader checks the identification
// and comment headers first (stb trusts the comment count and lengths), and
// gives the chapters from CHAPTERnnn comments. More than two channels are
// mixed to two by stb.
#pragma once
#include <cstdint>

#include "audio/decoder.h"

int audio_vorbis_open(const char* host_path, StreamInfo* info);
uint64_t audio_vorbis_read(int16_t* out, uint64_t max_frames, uint32_t out_channels);
void audio_vorbis_seek(double seconds);
void audio_vorbis_close();
