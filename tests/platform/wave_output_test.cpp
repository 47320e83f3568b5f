// PCM output through SDL's dummy audio driver (no sound device needed).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/services.h"

TEST(WaveOutput, OpensWritesAndCloses) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  std::vector<int16_t> pcm(2 * 4410, 1000);  // 0.1 s of stereo
  EXPECT_EQ(wave_output_write(pcm.data(), 4410), 0);  // nothing open yet
  ASSERT_TRUE(wave_output_open(44100, 2));
  EXPECT_EQ(wave_output_write(pcm.data(), 0), 1);
  EXPECT_EQ(wave_output_write(pcm.data(), 4410), 1);
  EXPECT_EQ(wave_output_write(pcm.data(), 4410), 1);
  ASSERT_TRUE(wave_output_open(22050, 1));  // reopening closes the old device
  EXPECT_EQ(wave_output_write(pcm.data(), 4410), 1);
  wave_output_close();
  wave_output_close();
  EXPECT_EQ(wave_output_write(pcm.data(), 10), 0);
  EXPECT_FALSE(wave_output_open(44100, 0));
  EXPECT_FALSE(wave_output_open(0, 2));
}

// Positions count decoded frames, so the queue must stay short: at most the
// smaller of 64 KiB and about 200 ms, at every rate. The dummy driver plays
// in real time, so each write waits for room as a sound card would.
TEST(WaveOutput, QueueStaysWithinItsBound) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  struct Case {
    int rate, channels;
  } cases[] = {{8000, 1}, {22050, 1}, {48000, 2}};
  for (const Case& c : cases) {
    ASSERT_TRUE(wave_output_open(c.rate, c.channels)) << c.rate;
    int limit = wave_output_queue_limit();
    int by_time = c.rate * c.channels * 2 / 5;
    EXPECT_LE(limit, std::min(64 * 1024, by_time + c.channels * 2)) << c.rate;
    EXPECT_GE(limit, std::min(64 * 1024, by_time) - 4 * c.channels) << c.rate;
    std::vector<int16_t> pcm((size_t)4096 * c.channels, 500);
    for (int i = 0; i < 2; i++) {
      EXPECT_EQ(wave_output_write(pcm.data(), 4096), 1) << c.rate;  // 0.5 s at 8 kHz: written in pieces
      EXPECT_LE(wave_output_queued(), limit) << c.rate;
    }
  }
  wave_output_close();
  EXPECT_EQ(wave_output_queue_limit(), 0);
}
