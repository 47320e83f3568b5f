// Time stretching: output lengths and rates, pitch kept on a sine and on
// speech, no clicks, silence, mono, and the look-ahead after a reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/stretch.h"
#include "audio_fixture.h"
#include "support/read_file.h"
#include "support/run_command.h"

namespace {

std::vector<int16_t> g_out;
uint32_t g_channels = 1;

bool g_draining = false;

// Chunks of 1024 frames; only the drain's last one may be shorter.
void collect(const int16_t* pcm, uint64_t frames) {
  if (g_draining) {
    EXPECT_LE(frames, (uint64_t)kStretchSegment);
  } else {
    EXPECT_EQ(frames, (uint64_t)kStretchSegment);
  }
  g_out.insert(g_out.end(), pcm, pcm + frames * g_channels);
}

// Feeds everything in 4096-frame chunks, as the engine does, and drains the
// stretcher at the end as the engine does at the end of a file.
std::vector<int16_t> stretch(const std::vector<int16_t>& in, uint32_t channels, int speed, bool drain = true) {
  g_out.clear();
  g_channels = channels;
  audio_stretch_window_fill();
  audio_stretch_reset();
  size_t frames = in.size() / channels;
  for (size_t at = 0; at < frames; at += 4096) {
    size_t n = std::min<size_t>(4096, frames - at);
    EXPECT_TRUE(audio_stretch_feed(in.data() + at * channels, n, channels, speed, collect));
  }
  g_draining = true;
  if (drain) {
    EXPECT_TRUE(audio_stretch_drain(channels, speed, collect));
  }
  g_draining = false;
  audio_stretch_release();
  return g_out;
}

std::vector<int16_t> sine(double hz, int rate, double seconds, uint32_t channels) {
  size_t frames = (size_t)(rate * seconds);
  std::vector<int16_t> pcm(frames * channels);
  for (size_t i = 0; i < frames; i++) {
    int16_t v = (int16_t)std::lround(12000 * std::sin(2 * M_PI * hz * (double)i / rate));
    for (uint32_t c = 0; c < channels; c++) pcm[i * channels + c] = v;
  }
  return pcm;
}

// Frequency from the upward zero crossings of channel 0.
double crossing_frequency(const std::vector<int16_t>& pcm, uint32_t channels, int rate) {
  size_t frames = pcm.size() / channels;
  long first = -1, last = -1, count = 0;
  for (size_t i = 1; i < frames; i++) {
    if (pcm[(i - 1) * channels] < 0 && pcm[i * channels] >= 0) {
      if (first < 0) first = (long)i;
      last = (long)i;
      count++;
    }
  }
  return count > 1 ? (count - 1) * (double)rate / (double)(last - first) : 0;
}

// Median fundamental of the voiced frames (autocorrelation, 60..400 Hz).
double median_pitch(const std::vector<int16_t>& pcm, int rate) {
  const size_t window = (size_t)rate / 20;
  std::vector<double> pitches;
  for (size_t at = 0; at + 2 * window < pcm.size(); at += window) {
    double energy = 0;
    for (size_t i = 0; i < window; i++) energy += (double)pcm[at + i] * pcm[at + i];
    if (energy / window < 1e6) continue;  // unvoiced or quiet
    double best = 0;
    int best_lag = 0;
    for (int lag = rate / 400; lag <= rate / 60; lag++) {
      double sum = 0;
      for (size_t i = 0; i < window; i++) sum += (double)pcm[at + i] * pcm[at + i + lag];
      if (sum > best) {
        best = sum;
        best_lag = lag;
      }
    }
    if (best > 0.5 * energy && best_lag > 0) pitches.push_back((double)rate / best_lag);
  }
  if (pitches.empty()) return 0;
  std::nth_element(pitches.begin(), pitches.begin() + pitches.size() / 2, pitches.end());
  return pitches[pitches.size() / 2];
}

int largest_step(const std::vector<int16_t>& pcm) {
  int worst = 0;
  for (size_t i = 1; i < pcm.size(); i++) worst = std::max(worst, std::abs(pcm[i] - pcm[i - 1]));
  return worst;
}

}  // namespace

// Five minutes of 440 Hz: the pitch stays and the length scales by 100 / speed.
TEST(AudioStretch, SineKeepsItsPitchAndScalesItsLength) {
  const int rate = 44100;
  for (uint32_t channels : {2u, 1u}) {
    std::vector<int16_t> in = sine(440, rate, 300, channels);
    double in_frames = (double)in.size() / channels;
    for (int speed : {50, 150, 300}) {
      std::vector<int16_t> out = stretch(in, channels, speed);
      double out_frames = (double)out.size() / channels;
      // Drained at the end: every input frame is heard, at the speed.
      EXPECT_NEAR(out_frames, in_frames * 100.0 / speed, 1.0) << speed << " " << channels;
      EXPECT_NEAR(crossing_frequency(out, channels, rate), 440.0, 0.5) << speed << " " << channels;
      if (channels == 2) {
        for (size_t i = 0; i < out.size(); i += 2) ASSERT_EQ(out[i], out[i + 1]);
      }
    }
  }
}

TEST(AudioStretch, OutputCountFollowsTheHop) {
  std::vector<int16_t> in = sine(300, 44100, 10, 1);
  struct Case {
    int speed;
    double hop;
  } cases[] = {{200, 2048}, {50, 512}, {125, 1280}, {75, 768}};
  for (const Case& c : cases) {
    std::vector<int16_t> out = stretch(in, 1, c.speed, false);
    // While input comes: one chunk per hop of input past the look-ahead,
    // less the priming step, the silent segment before the first frame
    // counted with the input.
    size_t steps = 0;
    for (double pos = 0; (size_t)pos + kStretchLookAhead < in.size() + kStretchSegment; pos += c.hop) steps++;
    EXPECT_EQ(out.size(), (steps - 1) * kStretchSegment) << c.speed;
  }
}

TEST(AudioStretch, NothingComesBeforeTheLookAhead) {
  std::vector<int16_t> in = sine(440, 44100, 1, 2);
  g_out.clear();
  g_channels = 2;
  audio_stretch_window_fill();
  audio_stretch_reset();
  ASSERT_TRUE(audio_stretch_feed(in.data(), 2304, 2, 150, collect));
  EXPECT_TRUE(g_out.empty());
  ASSERT_TRUE(audio_stretch_feed(in.data() + 2304 * 2, 1, 2, 150, collect));  // primes only
  EXPECT_TRUE(g_out.empty());
  // After a reset the held input is gone: more than hop + 1280 frames give
  // the first chunk (a silent segment primes ahead of the first frame).
  audio_stretch_reset();
  ASSERT_TRUE(audio_stretch_feed(in.data(), 1280 + 1536, 2, 150, collect));
  EXPECT_TRUE(g_out.empty());
  ASSERT_TRUE(audio_stretch_feed(in.data(), 1, 2, 150, collect));
  EXPECT_EQ(g_out.size(), 2u * kStretchSegment);
  // Silence scores nothing anywhere: the first offset is taken and the output is silent.
  std::vector<int16_t> quiet(44100 * 2, 0);
  std::vector<int16_t> out = stretch(quiet, 2, 175);
  EXPECT_FALSE(out.empty());
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t v) { return v == 0; }));
  audio_stretch_release();
}

// Bursts of 1 kHz at the very start and the very end of silence: at
// every speed both are heard, each lasting its length at the speed, and the
// output lasts the input's length at the speed. (Undrained, the last 80 ms
// or so of a book were never heard; unled, its first 1024 frames.)
TEST(AudioStretch, EveryFrameIsHeardAtEverySpeed) {
  const int rate = 44100;
  const size_t burst = rate / 10;  // 100 ms: longer than a hop at 300 %
  for (uint32_t channels : {1u, 2u}) {
    std::vector<int16_t> in((size_t)rate * 2 * channels, 0);
    size_t frames = in.size() / channels;
    for (size_t i = 0; i < burst; i++) {
      int16_t v = (int16_t)std::lround(12000 * std::sin(2 * M_PI * 1000.0 * (double)i / rate));
      for (uint32_t c = 0; c < channels; c++) {
        in[i * channels + c] = v;
        in[(frames - burst + i) * channels + c] = v;
      }
    }
    for (int speed : {50, 75, 150, 300}) {
      std::vector<int16_t> out = stretch(in, channels, speed);
      size_t out_frames = out.size() / channels;
      EXPECT_NEAR((double)out_frames, frames * 100.0 / speed, 1.0) << speed;
      // Where the bursts sound: the first and the last loud frames.
      size_t first = out_frames, last = 0, loud = 0;
      for (size_t i = 0; i < out_frames; i++) {
        if (std::abs(out[i * channels]) < 2000) continue;
        first = std::min(first, i);
        last = i;
        loud++;
      }
      double burst_out = burst * 100.0 / speed;
      // Within a few ms of each end (the last chunk's cross-fade softens it).
      EXPECT_LT(first, 256u) << speed << " " << channels;
      EXPECT_GT(last + 512, out_frames) << speed << " " << channels;
      // Both bursts, each about its length at the speed (the cross-fades
      // soften their edges).
      EXPECT_NEAR((double)loud, 2 * burst_out, 0.35 * 2 * burst_out) << speed << " " << channels;
    }
  }
}

TEST(AudioStretch, GrowthFailureIsReported) {
  std::vector<int16_t> in = sine(440, 44100, 0.1, 2);
  audio_stretch_reset();
  audio_stretch_release();
  audio_stretch_fail_next_growth();
  EXPECT_FALSE(audio_stretch_feed(in.data(), 4096, 2, 150, collect));
  EXPECT_TRUE(audio_stretch_feed(in.data(), 4096, 2, 150, collect));
  audio_stretch_release();
}

// Speech from espeak-ng: the median pitch stays within 3 % and no output
// sample jumps further than the input's largest step (no clicks).
TEST(AudioStretch, SpeechKeepsItsPitchWithoutClicks) {
  TempDataFolder data;
  std::string wav = data.root() + "/speech.wav";
  std::string raw = data.root() + "/speech.raw";
  std::string out;
  ASSERT_EQ(run_command("espeak-ng -s 150 -w '" + wav +
                            "' 'The quick brown fox jumps over the lazy dog. A reader listens while the "
                            "chapter goes on, and the voice keeps its own pitch at every speed.' && "
                            "sox '" + wav + "' -t raw -e signed -b 16 -c 1 '" + raw + "'",
                        &out),
            0)
      << out;
  std::string bytes = read_file(raw);
  std::vector<int16_t> in(bytes.size() / 2);
  std::memcpy(in.data(), bytes.data(), in.size() * 2);
  ASSERT_GT(in.size(), 22050u * 3);
  int rate = 22050;
  std::string info = run_output("soxi -r '" + wav + "'");
  if (!info.empty()) rate = std::atoi(info.c_str());
  double original = median_pitch(in, rate);
  ASSERT_GT(original, 60);
  int step = largest_step(in);
  for (int speed : {75, 150, 300}) {
    std::vector<int16_t> stretched = stretch(in, 1, speed);
    double pitch = median_pitch(stretched, rate);
    EXPECT_NEAR(pitch, original, original * 0.03) << speed;
    EXPECT_LE(largest_step(stretched), step) << speed;
  }
}
