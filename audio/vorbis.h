// Ogg Vorbis through libvorbisfile. Our Ogg reader checks the identification
// and comment headers first and gives the chapters from CHAPTERnnn comments.
// A chained file (one stream after another) plays every link in order, each
// at its own rate: a read that reaches a link of another format stops there,
// and the next one starts in the new format (audio_stream_format_changed).
// Damaged pages are passed over and what follows them plays at its true time.
// More than two channels are mixed to two.
#pragma once
#include <cstdint>

#include "audio/decoder.h"

int audio_vorbis_open(const char* host_path, StreamInfo* info);
uint64_t audio_vorbis_read(int16_t* out, uint64_t max_frames, uint32_t out_channels);
void audio_vorbis_seek(double seconds);
void audio_vorbis_close();
// The length in seconds the adapter reports for the file (every link of a
// chain), without opening the stream; safe beside an open stream, on any
// thread. 0 when it cannot be read.
double audio_vorbis_length(const char* host_path);
