// Time stretching. See stretch.h.
#include "audio/stretch.h"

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
}

void audio_stretch_release() {
  std::free(g_st.buffer);
  g_st.buffer = nullptr;
  g_st.capacity = 0;
  g_st.held = 0;
  g_st.pos = 0;
  g_st.primed = false;
}

void audio_stretch_fail_next_growth() { g_st.fail_growth = true; }

bool audio_stretch_feed(const int16_t* pcm, uint64_t frames, uint32_t ch, int speed, StretchOutput output) {
  if (ch < 1 || ch > 2) return true;
  if (ch != g_st.channels) {
    // The sink's channel count changed with a new file; held frames of the
    // old count mean nothing now.
    audio_stretch_reset();
    g_st.channels = ch;
  }
  if (g_st.held + frames > g_st.capacity) {
    uint64_t capacity = 2 * (g_st.held + frames);
    void* grown = g_st.fail_growth ? nullptr : std::realloc(g_st.buffer, (size_t)capacity * 2 * sizeof(int16_t));
    g_st.fail_growth = false;
    if (!grown) return false;
    g_st.buffer = static_cast<int16_t*>(grown);
    g_st.capacity = capacity;
  }
  std::memcpy(g_st.buffer + g_st.held * ch, pcm, (size_t)frames * ch * sizeof(int16_t));
  g_st.held += frames;
  double hop = (speed * (double)kStretchSegment) / 100.0;
  const double* w = g_st.window;
  int64_t p = (int64_t)g_st.pos;
  while ((uint64_t)(p + kStretchLookAhead) < g_st.held) {
    int64_t seg = p;
    if (g_st.primed) {
      int32_t best = -1;
      int best_k = 0;
      for (int k = -kStretchSearch; k <= kStretchSearch; k += 4) {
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
      output(g_st.out, kStretchSegment);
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
      p = (int64_t)g_st.pos;
    }
  }
  return true;
}
