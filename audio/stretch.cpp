// Time stretching. See stretch.h.
#include "audio/stretch.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

struct StretchState {
  int16_t* buffer = nullptr;
  uint64_t held = 0;       // frames
  uint64_t capacity = 0;   // frames
  uint32_t channels = 0;   // of the held frames
  double pos = 0;
  bool primed = false;
  uint64_t fed = 0;      // frames fed since the reset
  uint64_t made = 0;     // frames handed out since the reset
  bool led = false;      // the silent lead stands before the first frame fed
  int64_t end = INT64_MAX;  // while draining: where the frames fed end in the buffer
  bool fail_growth = false;
  int16_t tail[kStretchSegment * 2];
  int16_t out[kStretchSegment * 2];
  double window[kStretchSegment + 1];
};

StretchState g_st;

// Similarity of the tail and the candidate at frame c: channel 0 of every
// 8th frame, each product scaled down by 256 (truncated) so 128 terms fit.
int32_t score(const int16_t* candidate, uint32_t ch) {
  int32_t sum = 0;
  for (int j = 0; j < kStretchSegment / 8; j++) {
    int32_t product = (int32_t)g_st.tail[8 * j * ch] * (int32_t)candidate[(size_t)8 * j * ch];
    sum += product / 256;
  }
  return sum;
}

}  // namespace

void audio_stretch_window_fill() {
  for (int i = 0; i <= kStretchSegment; i++) g_st.window[i] = 0.5 - 0.5 * std::cos(i * M_PI / kStretchSegment);
}

void audio_stretch_reset() {
  g_st.held = 0;
  g_st.pos = 0;
  g_st.primed = false;
  g_st.fed = g_st.made = 0;
  g_st.led = false;
  g_st.end = INT64_MAX;
}

void audio_stretch_release() {
  std::free(g_st.buffer);
  g_st.buffer = nullptr;
  g_st.capacity = 0;
  audio_stretch_reset();
}

void audio_stretch_fail_next_growth() { g_st.fail_growth = true; }

namespace {

// Room for frames more held frames; false when the buffer cannot grow.
bool grow(uint64_t frames) {
  if (g_st.held + frames <= g_st.capacity) return true;
  uint64_t capacity = 2 * (g_st.held + frames);
  void* grown = g_st.fail_growth ? nullptr : std::realloc(g_st.buffer, (size_t)capacity * 2 * sizeof(int16_t));
  g_st.fail_growth = false;
  if (!grown) return false;
  g_st.buffer = static_cast<int16_t*>(grown);
  g_st.capacity = capacity;
  return true;
}

// Appends frames (silence when pcm is null).
bool append(const int16_t* pcm, uint64_t frames, uint32_t ch) {
  if (!grow(frames)) return false;
  int16_t* at = g_st.buffer + g_st.held * ch;
  size_t bytes = (size_t)frames * ch * sizeof(int16_t);
  if (pcm) std::memcpy(at, pcm, bytes);
  else std::memset(at, 0, bytes);
  g_st.held += frames;
  return true;
}

// The steps the held input allows; each primed one hands out a chunk, cut to
// at most `budget` frames in all.
void steps(uint32_t ch, int speed, StretchOutput output, uint64_t budget) {
  double hop = (speed * (double)kStretchSegment) / 100.0;
  const double* w = g_st.window;
  int64_t p = (int64_t)g_st.pos;
  while ((uint64_t)(p + kStretchLookAhead) < g_st.held && budget > 0) {
    int64_t seg = p;
    if (g_st.primed) {
      // While draining, a segment does not reach past the last frame fed
      // where the search allows: the end is heard, not the silence after it.
      int64_t highest = std::min<int64_t>(kStretchSearch, g_st.end - kStretchSegment - p);
      int32_t best = -1;
      int64_t best_k = std::max<int64_t>(std::min<int64_t>(0, highest), -p);
      for (int k = -kStretchSearch; k <= highest; k += 4) {
        if (p + k < 0) continue;
        int32_t s = score(g_st.buffer + (size_t)(p + k) * ch, ch);
        if (s > best) {
          best = s;
          best_k = k;
        }
      }
      seg = p + best_k;
      const int16_t* in = g_st.buffer + (size_t)seg * ch;
      for (int i = 0; i < kStretchSegment; i++) {
        for (uint32_t c = 0; c < ch; c++) {
          size_t at = (size_t)i * ch + c;
          g_st.out[at] = (int16_t)(g_st.tail[at] * (1.0 - w[i]) + in[at] * w[i]);
        }
      }
      uint64_t n = budget < (uint64_t)kStretchSegment ? budget : (uint64_t)kStretchSegment;
      output(g_st.out, n);
      g_st.made += n;
      budget -= n;
    }
    std::memcpy(g_st.tail, g_st.buffer + (size_t)(seg + kStretchSegment) * ch, (size_t)kStretchSegment * ch * sizeof(int16_t));
    g_st.primed = true;
    g_st.pos += hop;
    p = (int64_t)g_st.pos;
    if (p > kStretchTrimAt) {
      int64_t drop = p - kStretchKeep;
      std::memmove(g_st.buffer, g_st.buffer + (size_t)drop * ch, (size_t)(g_st.held - (uint64_t)drop) * ch * sizeof(int16_t));
      g_st.held -= (uint64_t)drop;
      g_st.pos -= (double)drop;
      if (g_st.end != INT64_MAX) g_st.end -= drop;
      p = (int64_t)g_st.pos;
    }
  }
}

// The first segment after a reset only primes the tail with what follows
// it: a segment of silence stands first, so that what follows it, the
// first frame fed, is heard, and output frame o plays input frame
// o x speed / 100 from the reset on.
bool lead(uint32_t ch) {
  if (g_st.led) return true;
  if (!append(nullptr, kStretchSegment, ch)) return false;
  g_st.led = true;
  return true;
}

}  // namespace

bool audio_stretch_feed(const int16_t* pcm, uint64_t frames, uint32_t ch, int speed, StretchOutput output) {
  if (ch < 1 || ch > 2) return true;
  if (ch != g_st.channels) {
    // The sink's channel count changed with a new file; held frames of the
    // old count mean nothing now.
    audio_stretch_reset();
    g_st.channels = ch;
  }
  if (!lead(ch) || !append(pcm, frames, ch)) return false;
  g_st.fed += frames;
  steps(ch, speed, output, UINT64_MAX);
  return true;
}

bool audio_stretch_drain(uint32_t ch, int speed, StretchOutput output) {
  if (ch != g_st.channels || g_st.fed == 0) return true;
  // Every frame fed is heard: the held input runs out through silence until
  // the output has the length of the input at this speed.
  uint64_t want = (uint64_t)std::llround((double)g_st.fed * 100.0 / speed);
  double hop = (speed * (double)kStretchSegment) / 100.0;
  g_st.end = (int64_t)g_st.held;
  while (g_st.made < want) {
    uint64_t short_by = (uint64_t)((int64_t)g_st.pos + kStretchLookAhead + 1) > g_st.held
                            ? (uint64_t)((int64_t)g_st.pos + kStretchLookAhead + 1) - g_st.held
                            : 0;
    if (!append(nullptr, short_by + (uint64_t)hop + 1, ch)) return false;
    steps(ch, speed, output, want - g_st.made);
  }
  audio_stretch_reset();
  return true;
}
