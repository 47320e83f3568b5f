// WAV (RIFF, RF64, BW64, and Wave64 with its GUID-named chunks) reader of
// our own: PCM 8-bit unsigned, 16, 24 and 32-bit integer and 32-bit float, 1
// to 8 channels, also as WAVE_FORMAT_EXTENSIBLE. Wider streams give their
// first two channels.
#pragma once
#include <cstdint>

#include "audio/decoder.h"

// The first four bytes of a WAV file: "RIFF", or "RF64" or "BW64" (sizes past 4 GiB).
bool audio_wav_is_riff(const uint8_t* head);
// The first 40 bytes of a Wave64 file: the "riff" GUID, a size, the "wave" GUID.
bool audio_wav_is_wave64(const uint8_t* head);
int audio_wav_open(const char* host_path, StreamInfo* info);
uint64_t audio_wav_read(int16_t* out, uint64_t max_frames, uint32_t out_channels);
void audio_wav_seek(double seconds);
void audio_wav_close();
// One stored sample to 16 bits (bits 8 unsigned, 16, 24, 32 integer; float 32).
int16_t audio_wav_sample(const uint8_t* bytes, uint32_t bits, bool is_float);
