// Playback speed without a change of pitch: waveform-similarity overlap-add
// (WSOLA) on interleaved 16-bit PCM of one or two channels. Input is cut
// into 1024-frame segments taken hop = speed x 1024 / 100 frames apart; each
// is aligned (within +-256 frames, on channel 0 of every 8th frame) with the
// natural continuation of the previous one and cross-faded into it with a
// raised-cosine window. Output comes in 1024-frame chunks, the last one of a
// drain (the end of a file) cut to the input's length at the speed. The
// arithmetic is all integer (the window is a fixed table), so the same input
// gives the same samples on every machine and build, and tests can compare
// output exactly. Engine thread only; the input buffer is trimmed to about
// 2048 frames of history.
#pragma once
#include <cstdint>

constexpr int kStretchSegment = 1024;
constexpr int kStretchSearch = 256;
constexpr int kStretchLookAhead = 2304;  // segment + segment + search
constexpr int kStretchTrimAt = 8192;
constexpr int kStretchKeep = 2048;

using StretchOutput = void (*)(const int16_t* pcm, uint64_t frames);

// w[i] = 0.5 - 0.5 cos(i pi / 1024), i = 0..1024.
void audio_stretch_window_fill();
// Feeds n frames at speed (percent, not 100); every 1024-frame chunk made
// goes to output. False when the buffer cannot grow (the chunk is dropped).
// After a reset a segment of silence primes ahead of the first frame fed,
// so that frame is heard: the first chunk comes once more than
// hop + 1280 frames are held.
bool audio_stretch_feed(const int16_t* pcm, uint64_t frames, uint32_t channels, int speed, StretchOutput output);
// The end of the input: what is held is played out, so the output lasts
// as long as everything fed since the reset at this speed (the last chunk
// cut to fit); then a reset. False when the buffer cannot grow.
bool audio_stretch_drain(uint32_t channels, int speed, StretchOutput output);
// Forget the held input (after an open, a seek or a speed change); the
// memory stays.
void audio_stretch_reset();
void audio_stretch_release();
// Test hook: the next growth of the buffer fails.
void audio_stretch_fail_next_growth();
