// FLAC through libFLAC's stream decoder over our own file callbacks, with
// chapters from CHAPTERnnn Vorbis comments. Samples of any depth are shifted
// to 16 bits; wider streams give their first two channels.
#pragma once
#include <cstdint>

#include "audio/chapters.h"
#include "audio/decoder.h"

int audio_flac_open(const char* host_path, StreamInfo* info);
uint64_t audio_flac_read(int16_t* out, uint64_t max_frames, uint32_t out_channels);
void audio_flac_seek(double seconds);
void audio_flac_close();
// The chapter comments of a FLAC file into a table of one's own, without
// touching the open stream; false when its comment block cannot be read.
bool audio_flac_comment_chapters(const char* host_path, CommentChapters* into);
