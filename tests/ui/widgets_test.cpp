// Toast, confirm dialog, fitted and wrapped text, status bar and clock.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "display/framebuffer.h"
#include "display/text.h"
#include "ui/dialog.h"
#include "ui/status_bar.h"
#include "ui/text_fit.h"
#include "ui/toast.h"
#include "ui/widget_session.h"

namespace {

// Copies the whole framebuffer, one byte per pixel (width × height), so two drawings can be
// compared byte for byte.
std::vector<uint8_t> frame() {
  const Framebuffer& fb = fb_state();
  return std::vector<uint8_t>(fb.pixels, fb.pixels + fb.width * fb.height);
}

// True when every pixel of row y, from x0 up to but not including x1, has the value 0.
bool row_is_black(int y, int x0, int x1) {
  const Framebuffer& fb = fb_state();
  for (int x = x0; x < x1; x++) {
    if (fb.pixels[y * fb.width + x] != 0) return false;
  }
  return true;
}

// Each test gets what WidgetSession sets up: the headless display, a reset UI state and a
// scripted-input session that must not run dry.
class WidgetsTest : public WidgetSession {};

// Builds 250 bytes of "word0 word1 …". Drawing all 250 gives the same pixels as drawing the first
// 199, while drawing 150 does not. This shows that the toast keeps at most 199 bytes.
TEST_F(WidgetsTest, ToastShowsAtMost199Bytes) {
  std::string text;
  for (int i = 0; text.size() < 250; i++) text += "word" + std::to_string(i) + " ";
  text.resize(250);
  fb_clear();
  ui_toast_draw(text.data(), text.size());
  std::vector<uint8_t> long_toast = frame();
  fb_clear();
  ui_toast_draw(text.data(), 199);
  EXPECT_TRUE(long_toast == frame());
  fb_clear();
  ui_toast_draw(text.data(), 150);
  EXPECT_FALSE(long_toast == frame());  // the cut is what makes them equal
}

// The box height is lines × 56 + 64 above a bottom at h - 70. One line gives 120, so the top row
// is h - 190, and h - 69 lies outside the box.
TEST_F(WidgetsTest, ShortToastIsOneFramedLine) {
  fb_clear();
  ui_toast_draw("Saved.", 6);
  int h = screen_height();
  EXPECT_TRUE(row_is_black(h - 190, 40, 1032));
  EXPECT_TRUE(row_is_black(h - 72, 40, 1032));  // 120 high, 3-pixel frame
  EXPECT_FALSE(row_is_black(h - 69, 40, 1032));
}

// Three lines give a box of 3 × 56 + 64 = 232 rows ending at the same h - 71. The top row is
// therefore h - 302, and row h - 303 is already outside.
TEST_F(WidgetsTest, ThreeLineToastBoxTop) {
  std::string text =
      "The book could not be opened because its archive is damaged. Try downloading it again, or "
      "copy a fresh file into the documents folder and open it from the library.";
  // Asserted first, so the box geometry below is really checked for three wrapped lines at width
  // 1072 - 144 = 928.
  ASSERT_EQ(ui_wrapped_line_count(text.data(), text.size(), 0, 42, 1072 - 144), 3);
  fb_clear();
  ui_toast_draw(text.data(), text.size());
  int h = screen_height();
  EXPECT_TRUE(row_is_black(h - 302, 40, 1032));
  EXPECT_FALSE(row_is_black(h - 303, 40, 1032));
  EXPECT_TRUE(row_is_black(h - 302 + 3 * 56 + 64 - 1, 40, 1032));
}

// In measure mode the call returns the start y plus one line height per line. kWrapMeasureOnly
// plus 50 means one line, and empty text returns the start y of 300 unchanged.
TEST(WrappedText, MeasuresAndBreaksLines) {
  ASSERT_TRUE(display_init(true));
  const char* text = "alpha beta gamma delta";
  int one_line = ui_draw_wrapped_text(text, std::strlen(text), 0, 42, 0, kWrapMeasureOnly, 5000, 50);
  EXPECT_EQ(one_line, kWrapMeasureOnly + 50);
  // One pixel wider than "alpha beta" at size 42, so those two words fit together and "gamma"
  // wraps to a second line.
  int narrow = static_cast<int>(text_width("alpha beta", kStyleUi, 42)) + 1;
  EXPECT_EQ(ui_wrapped_line_count("alpha beta gamma", 16, 0, 42, narrow), 2);
  EXPECT_EQ(ui_wrapped_line_count("   ", 3, 0, 42, 100), 0);
  EXPECT_EQ(ui_draw_wrapped_text("", 0, 0, 42, 0, 300, 100, 50), 300);
  // Words too long for a line each take their own line.
  EXPECT_EQ(ui_wrapped_line_count("aaaaaaaaaaaaaaaa bbbbbbbbbbbbbbbbbb", 35, 0, 42, 10), 2);
  // A line stops growing at 498 bytes: the rest is not drawn.
  std::string many;
  // 200 × "ab " is 600 bytes. That is past the 498-byte limit, yet all of it would fit in width
  // 100000, so the count stays 1.
  for (int i = 0; i < 200; i++) many += "ab ";
  EXPECT_EQ(ui_wrapped_line_count(many.data(), many.size(), 0, 42, 100000), 1);
}

// The darkest pixels (below 128) of rows 200–319 must end past x 472 but not past 572. Sixty "m"s
// are thus stepped down and cut to fit 500 pixels, not left overflowing.
TEST(FittedText, StepsDownThenCuts) {
  ASSERT_TRUE(display_init(true));
  fb_clear();
  std::string text(60, 'm');
  ui_draw_text_fitted(text.c_str(), 0, 54, 72, 300, 500);
  const Framebuffer& fb = fb_state();
  int right = -1;
  for (int y = 200; y < 320; y++) {
    for (int x = 0; x < fb.width; x++) {
      if (fb.pixels[y * fb.width + x] < 128) right = std::max(right, x);
    }
  }
  EXPECT_GT(right, 72 + 400);
  EXPECT_LE(right, 72 + 500);
  char cut[128];
  ui_text_cut_to_width(cut, sizeof cut, text.data(), text.size(), kStyleUi, 44, 500);
  EXPECT_EQ(std::string(cut).substr(std::strlen(cut) - 3), "...");
  // Multi-byte characters are never split by the cut.
  std::string umlauts;
  // Forty 2-byte UTF-8 characters. After the 3-byte "..." is removed, an even length means only
  // whole characters were kept.
  for (int i = 0; i < 40; i++) umlauts += "\xC3\xA4";
  ui_text_cut_to_width(cut, sizeof cut, umlauts.data(), umlauts.size(), kStyleUi, 44, 300);
  std::string s = cut;
  ASSERT_GT(s.size(), 3u);
  EXPECT_EQ((s.size() - 3) % 2, 0u);
}

// On 1072 × 1448, h2 is 724 and bw is (1072 - 208) / 2 = 432. The button band is y strictly
// between h2 + 70 and h2 + 210. Inside it, x above 536 is the action and anything else is Cancel.
// Outside the band, y beyond h2 ± 240 cancels and the rest of the box is ignored.
TEST_F(WidgetsTest, ConfirmHitAreas) {
  const int w = 1072, h = 1448, h2 = 724;
  struct Case {
    const char* what;
    int x, y;
    ConfirmHit hit;
  };
  const int bw = (w - 208) / 2;
  const Case cases[] = {
      {"Cancel", 88 + bw / 2, h2 + 140, kConfirmCancel},
      {"action", bw + 120 + bw / 2, h2 + 140, kConfirmAction},
      {"action's left edge", bw + 105, h2 + 140, kConfirmAction},
      {"between the buttons", bw + 104, h2 + 140, kConfirmCancel},
      {"inside the box, above the buttons", 500, h2 - 100, kConfirmIgnore},
      {"inside the box, below the buttons", 500, h2 + 220, kConfirmIgnore},
      {"above the box", 500, h2 - 241, kConfirmCancel},
      {"below the box", 500, h2 + 241, kConfirmCancel},
      {"button band top edge", bw + 200, h2 + 70, kConfirmIgnore},
  };
  // Each failing case prints its name, since all cases share one loop.
  for (const Case& c : cases) EXPECT_EQ(ui_confirm_hit(c.x, c.y, w, h), c.hit) << c.what;
}

// Inputs are scripted before each call, and each ui_confirm consumes them until one answers. The
// first tap falls inside the box above the buttons and is ignored, so the next tap gives the
// answer.
TEST_F(WidgetsTest, ConfirmModal) {
  const int bw = (1072 - 208) / 2;
  tap(500, 724 - 100);            // inside, above the buttons: nothing
  tap(bw + 200, 724 + 140);       // the action
  EXPECT_TRUE(ui_confirm("Delete this book?", 17, "Delete", 6));
  tap(200, 724 + 140);            // Cancel
  EXPECT_FALSE(ui_confirm("Delete this book?", 17, "Delete", 6));
  tap(500, 100);                  // outside the box
  EXPECT_FALSE(ui_confirm("Delete this book?", 17, "Delete", 6));
  key_press(kKeyNextPage);        // keys answer nothing
  key_press(kKeyPreviousPage);
  tap(bw + 200, 724 + 140);
  EXPECT_TRUE(ui_confirm("Delete this book?", 17, "Delete", 6));
  // Back is pushed directly rather than scripted with a time, and ui_confirm treats it as a tap
  // that answers false.
  platform_push_event(kInputBack, 0, 0);  // Back is an answer: no
  EXPECT_FALSE(ui_confirm("Delete this book?", 17, "Delete", 6));
  // Zero remaining shows that each call consumed exactly the inputs meant for it.
  EXPECT_EQ(platform_test_remaining(), 0);
}

// Events that are not the user's leave the question up: files arriving (an
// unpack renames them in one by one), the theme, a host notice. The answer
// is the tap that follows them.
TEST_F(WidgetsTest, ConfirmWaitsForTheUsersAnswer) {
  const int bw = (1072 - 208) / 2;
  // Five document changes and a theme change, 50 ms apart, then a key. None of these answers, so
  // only the final tap returns.
  for (int i = 0; i < 5; i++) event(kInputDocumentsChanged);
  event(kInputThemeChanged);
  key_press(kKeyNextPage);
  tap(bw + 200, 724 + 140);  // the action
  EXPECT_TRUE(ui_confirm("Stop this download?", 19, "Stop", 4));
  EXPECT_EQ(platform_test_remaining(), 0);
  // The question is drawn again after them, not left to what covered it.
  event(kInputThemeChanged);
  tap(200, 724 + 140);  // Cancel
  EXPECT_FALSE(ui_confirm("Stop this download?", 19, "Stop", 4));
  EXPECT_EQ(platform_test_remaining(), 0);
}

// The instant is 1700000000 rounded down to a whole day (a multiple of 86400) plus 23:30. The
// third argument shifts it in minutes: +120 gives 01:30, 00:30 with -300 gives 19:30, and 0 with
// -480 gives 16:00.
TEST(StatusBar, ClockText) {
  char out[kClockTextSize];
  const int64_t at_2330 = 1700000000 - 1700000000 % 86400 + 23 * 3600 + 30 * 60;
  EXPECT_STREQ(ui_clock_text_at(out, at_2330, 120), "01:30");
  EXPECT_STREQ(ui_clock_text_at(out, at_2330, 0), "23:30");
  EXPECT_STREQ(ui_clock_text_at(out, at_2330 - 23 * 3600, -300), "19:30");  // the day before
  EXPECT_STREQ(ui_clock_text_at(out, 0, -480), "16:00");
}

// Parts are joined by three spaces, and a battery value of -1 leaves only the clock.
TEST(StatusBar, RightHandText) {
  char out[64];
  EXPECT_STREQ(ui_status_text(out, sizeof out, -1, false, 1, "12:05"), "12:05");
  EXPECT_STREQ(ui_status_text(out, sizeof out, 80, false, 0, "12:05"), "80%   12:05");
  EXPECT_STREQ(ui_status_text(out, sizeof out, 7, true, 1, "12:05"), "Wi-Fi   7%+   12:05");
}

// ink counts pixels darker than 160 in a box. The wordmark and the clock must show ink, while the
// last 31 columns must stay empty. The pixel at row 88, x 500 must hold the grey value 150.
TEST_F(WidgetsTest, StatusBarDrawsTheWordmarkClockAndRule) {
  fb_clear();
  ui_draw_status_bar();
  const Framebuffer& fb = fb_state();
  auto ink = [&](int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; y++) {
      for (int x = x0; x < x1; x++) n += fb.pixels[y * fb.width + x] < 160;
    }
    return n;
  };
  EXPECT_GT(ink(32, 34, 32 + 269, 34 + 34), 500);  // the wordmark
  EXPECT_GT(ink(1072 - 160, 20, 1072 - 32, 70), 100);  // the clock
  EXPECT_EQ(ink(1072 - 31, 20, 1072, 70), 0);  // right edge at width - 32
  EXPECT_EQ(fb.pixels[88 * fb.width + 500], 150);
}

}  // namespace
