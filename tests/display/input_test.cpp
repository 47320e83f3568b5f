#include <gtest/gtest.h>

#include <string>

#include "display/framebuffer.h"
#include "display/input.h"
#include "platform/device.h"
#include "platform/platform.h"

namespace {

// The reader's zone on a 1072 x 1448 screen.
constexpr int kZoneWidth = 268;
constexpr int kBandTop = 144;
constexpr int kBandBottom = 1378;
constexpr int kWidth = kDefaultScreenWidth;

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform_test_begin();
    input_set_edge_zone(kZoneWidth, kBandTop, kBandBottom);
  }
  void TearDown() override { platform_test_end(); }

  WaitResult wait() {
    WaitResult r = {};
    r.code = input_wait_gesture(&r.x, &r.y, &r.end_x, &r.end_y, &r.duration_ms);
    return r;
  }
};

TEST_F(InputTest, TapReportsStartEndAndDuration) {
  input_set_edge_zone(0, 0, 0);
  platform_test_script(100, kInputTouchDown, 500, 600);
  platform_test_script(130, kInputTouchMove, 520, 610);
  platform_test_script(160, kInputTouchUp, 530, 615);
  WaitResult r = wait();
  EXPECT_EQ(r.code, kEventTap);
  EXPECT_EQ(r.x, 500u);
  EXPECT_EQ(r.y, 600u);
  EXPECT_EQ(r.end_x, 530u);
  EXPECT_EQ(r.end_y, 615u);
  EXPECT_EQ(r.duration_ms, 60u);
}

TEST_F(InputTest, ShortEdgePressActsOnceAndItsReleaseIsSwallowed) {
  platform_test_script(0, kInputTouchDown, 10, 700);
  platform_test_script(300, kInputTouchUp, 10, 700);
  platform_test_script(1000, kInputTouchDown, 536, 700);
  platform_test_script(1040, kInputTouchUp, 536, 700);
  WaitResult r = wait();
  EXPECT_EQ(r.code, kEventEdgePress);
  EXPECT_EQ(clock_ms(), 0.0);  // at once, before the release
  EXPECT_EQ(r.x, 10u);
  EXPECT_EQ(r.end_x, 10u);
  EXPECT_EQ(r.duration_ms, 0u);
  r = wait();
  EXPECT_EQ(r.code, kEventTap);
  EXPECT_EQ(r.x, 536u);
  EXPECT_EQ(r.duration_ms, 40u);
}

// Keys are inputs of their own: never a tap or an edge press, whatever the
// zone, and a finger that is down stays down across them.
TEST_F(InputTest, KeysAndTypedCharactersPassThroughWithoutTouchingAGesture) {
  platform_test_script(100, kInputKey, kKeyNextPage, 0);
  platform_test_script(200, kInputTouchDown, 500, 600);
  platform_test_script(300, kInputKey, kKeyPreviousPage, 0);
  platform_test_script(400, kInputChar, input_char_pack("\xC3\xA4", 2), 0);
  platform_test_script(500, kInputTouchUp, 510, 600);
  WaitResult r = wait();
  EXPECT_EQ(r.code, kEventKey);
  EXPECT_EQ(r.x, kKeyNextPage);
  EXPECT_EQ(input_page_step(r), 1);
  r = wait();
  EXPECT_EQ(r.code, kEventKey);
  EXPECT_EQ(input_page_step(r), -1);
  r = wait();
  EXPECT_EQ(r.code, kEventChar);
  char bytes[4];
  ASSERT_EQ(input_char_unpack(r.x, bytes), 2);
  EXPECT_EQ(std::string(bytes, 2), "\xC3\xA4");
  EXPECT_EQ(input_page_step(r), 0);
  r = wait();
  EXPECT_EQ(r.code, kEventTap);
  EXPECT_EQ(r.duration_ms, 300u);
  EXPECT_EQ(input_page_step(r), 0);
}

struct EdgeCase {
  const char* name;
  uint32_t start_x;
  double hold_ms;
  int dx;  // horizontal travel before the release
  EventCode second;  // after the edge press: kEventEdgeRelease, or kEventTap for the next plain tap
};

TEST_F(InputTest, HoldAndSwipeThresholds) {
  const EdgeCase cases[] = {
      {"held 449 ms", 10, 449, 0, kEventTap},
      {"held 450 ms", 10, 450, 0, kEventEdgeRelease},
      {"swipe 150 px", 10, 200, 150, kEventTap},
      {"swipe 151 px", 10, 200, 151, kEventEdgeRelease},
      {"swipe 151 px leftwards from the right", 1060, 200, -151, kEventEdgeRelease},
      {"swipe out and back", 10, 200, 0, kEventTap},
  };
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.name);
    double t = clock_ms() + 10;
    uint32_t end_x = static_cast<uint32_t>(static_cast<int>(c.start_x) + c.dx);
    platform_test_script(t, kInputTouchDown, c.start_x, 700);
    platform_test_script(t + c.hold_ms / 2, kInputTouchMove, c.start_x + 60, 700);
    platform_test_script(t + c.hold_ms, kInputTouchUp, end_x, 705);
    platform_test_script(t + 2000, kInputTouchDown, 536, 700);
    platform_test_script(t + 2050, kInputTouchUp, 536, 700);
    WaitResult r = wait();
    ASSERT_EQ(r.code, kEventEdgePress);
    r = wait();
    EXPECT_EQ(r.code, c.second);
    if (c.second == kEventEdgeRelease) {
      EXPECT_EQ(r.x, c.start_x);
      EXPECT_EQ(r.y, 700u);
      EXPECT_EQ(r.end_x, end_x);
      EXPECT_EQ(r.end_y, 705u);
      EXPECT_EQ(r.duration_ms, static_cast<uint32_t>(c.hold_ms));
      EXPECT_EQ(wait().code, kEventTap);  // the plain tap after it
    } else {
      EXPECT_EQ(r.x, 536u);
    }
    EXPECT_EQ(platform_test_remaining(), 0);
  }
}

TEST_F(InputTest, EdgeZoneBounds) {
  struct Point {
    uint32_t x, y;
    bool in_zone;
  };
  const Point points[] = {
      {0, 700, true},
      {kZoneWidth - 1, 700, true},
      {kZoneWidth, 700, false},
      {kWidth - kZoneWidth - 1, 700, false},
      {kWidth - kZoneWidth, 700, true},
      {kWidth - 1, 700, true},
      {10, kBandTop, true},
      {10, kBandTop - 1, false},
      {10, kBandBottom - 1, true},
      {10, kBandBottom, false},
  };
  for (const Point& p : points) {
    SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
    double t = clock_ms() + 10;
    platform_test_script(t, kInputTouchDown, p.x, p.y);
    platform_test_script(t + 50, kInputTouchUp, p.x, p.y);
    EXPECT_EQ(wait().code, p.in_zone ? kEventEdgePress : kEventTap);
    if (p.in_zone) {
      platform_test_script(t + 1000, kInputTouchDown, 536, 700);
      platform_test_script(t + 1050, kInputTouchUp, 536, 700);
      EXPECT_EQ(wait().code, kEventTap);
    }
  }
}

TEST_F(InputTest, ZoneOffMakesEveryPressATap) {
  input_set_edge_zone(0, kBandTop, kBandBottom);
  platform_test_script(10, kInputTouchDown, 5, 700);
  platform_test_script(20, kInputTouchUp, 5, 700);
  EXPECT_EQ(wait().code, kEventTap);
}

TEST_F(InputTest, TimeOutDoesNotRunWhileAFingerIsDown) {
  input_set_timeout(5000);
  platform_test_script(100, kInputTouchDown, 536, 700);
  platform_test_script(10100, kInputTouchUp, 536, 700);
  WaitResult r = wait();
  EXPECT_EQ(r.code, kEventTap);
  EXPECT_EQ(r.duration_ms, 10000u);
  EXPECT_EQ(clock_ms(), 10100.0);
}

TEST_F(InputTest, TimeOutIsStickyAndMeasuredFromTheCall) {
  input_set_timeout(5000);
  EXPECT_EQ(wait().code, kEventTimeout);
  EXPECT_GE(clock_ms(), 5000.0);
  EXPECT_LE(clock_ms(), 5001.0);
  double t = clock_ms();
  EXPECT_EQ(input_wait_gesture_timeout(nullptr, nullptr, nullptr, nullptr, nullptr, 250), kEventTimeout);
  EXPECT_GE(clock_ms() - t, 250.0);
  EXPECT_LE(clock_ms() - t, 251.0);
  t = clock_ms();
  EXPECT_EQ(wait().code, kEventTimeout);  // still 250
  EXPECT_LE(clock_ms() - t, 251.0);
}

TEST_F(InputTest, ZeroOrNegativeTimeOutWaitsWithoutLimit) {
  for (int32_t timeout : {0, -5}) {
    input_set_timeout(timeout);
    double t = clock_ms() + 1000000;
    platform_test_script(t, kInputTouchDown, 536, 700);
    platform_test_script(t + 30, kInputTouchUp, 536, 700);
    EXPECT_EQ(wait().code, kEventTap);
    EXPECT_EQ(clock_ms(), t + 30);
  }
}

TEST_F(InputTest, HostEventsGiveTheirCodes) {
  const struct {
    uint32_t type;
    EventCode code;
  } cases[] = {
      {kInputRelease, kEventHostRelease},   {kInputQuit, kEventQuit},
      {kInputDocumentsChanged, kEventDocumentsChanged}, {kInputThemeChanged, kEventThemeChanged},
      {kInputBack, kEventBack},
  };
  for (const auto& c : cases) {
    platform_push_event(c.type, 0, 0);
    EXPECT_EQ(wait().code, c.code) << c.type;
  }
}

TEST_F(InputTest, HostEventClearsAnArmedEdgePress) {
  platform_test_script(0, kInputTouchDown, 10, 700);
  platform_test_script(100, kInputBack, 0, 0);
  platform_test_script(200, kInputTouchUp, 10, 700);  // no finger down any more: ignored
  platform_test_script(300, kInputTouchDown, 10, 700);
  EXPECT_EQ(wait().code, kEventEdgePress);
  EXPECT_EQ(wait().code, kEventBack);
  EXPECT_EQ(wait().code, kEventEdgePress);  // armed afresh
}

TEST_F(InputTest, QuitWinsOverAGestureInProgress) {
  input_set_edge_zone(0, 0, 0);
  platform_test_script(0, kInputTouchDown, 500, 700);
  platform_test_script(50, kInputQuit, 0, 0);
  platform_test_script(100, kInputTouchUp, 500, 700);
  EXPECT_EQ(wait().code, kEventQuit);
}

TEST_F(InputTest, PressAndReleaseSeenByTwoWaitsMakeOneTap) {
  input_set_edge_zone(0, 0, 0);
  input_set_timeout(100);
  platform_test_script(50, kInputTouchDown, 500, 700);
  EXPECT_EQ(platform_wait_event(-1, nullptr, nullptr), kInputTouchDown);  // taken elsewhere
  // The classifier never saw that press: a release alone is no tap.
  platform_test_script(60, kInputTouchUp, 505, 700);
  EXPECT_EQ(wait().code, kEventTimeout);
  // A quit does not clear the gesture: the press of one wait and the release
  // of the next make one tap.
  double t = clock_ms();
  platform_test_script(t + 10, kInputTouchDown, 500, 700);
  platform_test_script(t + 20, kInputQuit, 0, 0);
  platform_test_script(t + 310, kInputTouchUp, 510, 700);
  EXPECT_EQ(wait().code, kEventQuit);
  WaitResult r = wait();
  EXPECT_EQ(r.code, kEventTap);
  EXPECT_EQ(r.x, 500u);
  EXPECT_EQ(r.end_x, 510u);
  EXPECT_EQ(r.duration_ms, 300u);
}

TEST_F(InputTest, WaitReleaseForgetsTheFinger) {
  platform_test_script(0, kInputTouchDown, 10, 700);
  platform_test_script(100, kInputTouchUp, 10, 700);
  platform_test_script(5000, kInputTouchDown, 10, 700);
  EXPECT_EQ(wait().code, kEventEdgePress);
  input_wait_release();
  EXPECT_EQ(wait().code, kEventEdgePress);  // a new gesture, not the old release
}

TEST_F(InputTest, PendingSeesScriptedEventsWhenTheyAreDue) {
  platform_test_script(100, kInputTouchDown, 1, 1);
  EXPECT_FALSE(input_pending());
  platform_test_advance(100);
  EXPECT_TRUE(input_pending());
}

TEST_F(InputTest, HeadlessDisplayWithoutTestPlatformHasNoInput) {
  platform_test_end();
  Framebuffer& fb = fb_state();
  uint32_t was = fb.headless;
  fb.headless = 1;
  platform_push_event(kInputTouchDown, 1, 1);
  EXPECT_FALSE(input_pending());
  uint32_t d = 99;
  EXPECT_EQ(input_wait_gesture(nullptr, nullptr, nullptr, nullptr, &d), kEventQuit);
  input_wait_release();  // returns at once
  EXPECT_TRUE(platform_event_pending());  // nothing was taken
  fb.headless = was;
}

}  // namespace
