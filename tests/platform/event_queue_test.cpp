#include <gtest/gtest.h>

#include <thread>

#include "platform/device.h"
#include "platform/platform.h"

namespace {

// Empties the ring on a real-time queue.
void drain() {
  uint32_t x, y;
  while (platform_wait_event(0, &x, &y) != kInputNone) {
  }
}

class EventQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform_test_end();
    drain();
  }
  void TearDown() override { platform_test_end(); }
};

TEST_F(EventQueueTest, FullRingDropsThe256thAndKeepsOrder) {
  for (uint32_t i = 0; i < 256; i++) platform_push_event(kInputTouchMove, i, 1000 + i);
  for (uint32_t i = 0; i < 255; i++) {
    uint32_t x = 0, y = 0;
    ASSERT_EQ(platform_wait_event(0, &x, &y), kInputTouchMove) << i;
    EXPECT_EQ(x, i);
    EXPECT_EQ(y, 1000 + i);
  }
  EXPECT_FALSE(platform_event_pending());
  EXPECT_EQ(platform_wait_event(0, nullptr, nullptr), kInputNone);
}

TEST_F(EventQueueTest, ZeroTimeOutOnEmptyQueueReturnsAtOnceWithOutputsUntouched) {
  uint32_t x = 77, y = 88;
  double before = clock_ms();
  EXPECT_EQ(platform_wait_event(0, &x, &y), kInputNone);
  EXPECT_LT(clock_ms() - before, 50.0);
  EXPECT_EQ(x, 77u);
  EXPECT_EQ(y, 88u);
}

TEST_F(EventQueueTest, PushFromAnotherThreadWakesAWaitWithoutLimit) {
  std::thread pusher([] { platform_push_tap(5, 6); });
  uint32_t x = 0, y = 0;
  EXPECT_EQ(platform_wait_event(-1, &x, &y), kInputTouchDown);
  EXPECT_EQ(platform_wait_event(-1, &x, &y), kInputTouchUp);
  EXPECT_EQ(x, 5u);
  EXPECT_EQ(y, 6u);
  pusher.join();
}

TEST_F(EventQueueTest, WaitReleaseDropsOtherEventsUntilTheFingerLifts) {
  platform_push_event(kInputTouchMove, 1, 1);
  platform_push_event(kInputDocumentsChanged, 0, 0);
  platform_push_event(kInputRelease, 2, 2);
  platform_push_event(kInputTouchDown, 3, 3);
  platform_wait_release();
  uint32_t x = 0, y = 0;
  EXPECT_EQ(platform_wait_event(0, &x, &y), kInputTouchDown);
  EXPECT_EQ(x, 3u);
}

TEST_F(EventQueueTest, WaitReleasePutsAQuitBackInFront) {
  platform_push_event(kInputTouchMove, 1, 1);
  platform_push_event(kInputQuit, 0, 0);
  platform_push_event(kInputTouchDown, 3, 3);
  platform_wait_release();
  EXPECT_EQ(platform_wait_event(0, nullptr, nullptr), kInputQuit);
  EXPECT_EQ(platform_wait_event(0, nullptr, nullptr), kInputTouchDown);
  EXPECT_EQ(platform_wait_event(0, nullptr, nullptr), kInputNone);
}

class TestPlatformTest : public ::testing::Test {
 protected:
  void SetUp() override { platform_test_begin(); }
  void TearDown() override { platform_test_end(); }
};

TEST_F(TestPlatformTest, FakeClockStartsAtZeroAndAdvances) {
  EXPECT_TRUE(platform_test_active());
  EXPECT_EQ(clock_ms(), 0.0);
  platform_test_advance(12.5);
  EXPECT_EQ(clock_ms(), 12.5);
}

TEST_F(TestPlatformTest, ScriptedEventsArriveOnTheFakeClock) {
  platform_test_script(300, kInputTouchUp, 4, 5);
  platform_test_script(100, kInputTouchDown, 1, 2);
  platform_test_script(300, kInputQuit, 0, 0);  // same time: after the touch up
  EXPECT_EQ(platform_test_remaining(), 3);

  uint32_t x = 0, y = 0;
  // Not due within 50 ms: the clock moves on by the time-out.
  EXPECT_EQ(platform_wait_event(50, &x, &y), kInputNone);
  EXPECT_EQ(clock_ms(), 50.0);
  EXPECT_FALSE(platform_event_pending());
  // Due exactly at the end of the time-out: delivered, clock at its time.
  EXPECT_EQ(platform_wait_event(50, &x, &y), kInputTouchDown);
  EXPECT_EQ(clock_ms(), 100.0);
  EXPECT_EQ(x, 1u);
  EXPECT_EQ(y, 2u);
  // Without a limit the clock jumps to the next event.
  EXPECT_EQ(platform_wait_event(-1, &x, &y), kInputTouchUp);
  EXPECT_EQ(clock_ms(), 300.0);
  EXPECT_TRUE(platform_event_pending());  // the quit is due now
  EXPECT_EQ(platform_wait_event(0, &x, &y), kInputQuit);
  EXPECT_EQ(platform_test_remaining(), 0);
  EXPECT_EQ(platform_test_ran_dry(), 0);
}

TEST_F(TestPlatformTest, RingComesBeforeTheScript) {
  platform_test_script(0, kInputTouchDown, 1, 1);
  platform_push_event(kInputThemeChanged, 0, 0);
  EXPECT_EQ(platform_wait_event(-1, nullptr, nullptr), kInputThemeChanged);
  EXPECT_EQ(platform_wait_event(-1, nullptr, nullptr), kInputTouchDown);
}

TEST_F(TestPlatformTest, UsedUpScriptEndsAWaitWithoutLimitWithAQuit) {
  EXPECT_EQ(platform_wait_event(0, nullptr, nullptr), kInputNone);
  EXPECT_EQ(platform_test_ran_dry(), 0);
  EXPECT_EQ(platform_wait_event(-1, nullptr, nullptr), kInputQuit);
  EXPECT_EQ(platform_test_ran_dry(), 1);
  EXPECT_EQ(clock_ms(), 0.0);
  // platform_wait_release must not hang either: it keeps the quit for the next wait.
  platform_wait_release();
  EXPECT_EQ(platform_wait_event(0, nullptr, nullptr), kInputQuit);
}

TEST_F(TestPlatformTest, EndLeavesTheFakeClockAndEmptiesTheQueue) {
  platform_test_script(10, kInputTouchDown, 1, 1);
  platform_push_event(kInputTouchUp, 1, 1);
  platform_test_end();
  EXPECT_FALSE(platform_test_active());
  EXPECT_FALSE(platform_event_pending());
  EXPECT_GT(clock_ms(), 0.0);
}

}  // namespace
