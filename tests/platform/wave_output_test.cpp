// PCM output through SDL's dummy audio driver (no sound device needed).
#include <gtest/gtest.h>
#include <stdlib.h>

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
