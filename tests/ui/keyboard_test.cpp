#include "ui/keyboard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "display/framebuffer.h"
#include "ui/widget_session.h"

namespace {

class KeyboardTest : public WidgetSession {
 protected:
  // Tap the centre of the key whose unshifted label is given.
  void key(const char* label) {
    int w = screen_width(), h = screen_height();
    for (int r = 0; r < kKeyboardRows; r++) {
      for (int c = 0; c < keyboard_row_keys(r); c++) {
        if (std::strcmp(keyboard_key_label(r, c, false), label) != 0) continue;
        int kw = (w - 16) / keyboard_row_keys(r);
        tap(8 + c * kw + kw / 2, h - 620 + r * 120 + 60);
        return;
      }
    }
    FAIL() << "no key " << label;
  }
  void keys(const std::vector<const char*>& labels) {
    for (const char* l : labels) key(l);
  }
  bool run(char* buf, size_t cap, const char* initial = "", bool masked = false) {
    return ui_keyboard_input("Search library", 14, buf, cap, initial, std::strlen(initial), masked);
  }
};

TEST_F(KeyboardTest, ShiftIsOneShot) {
  keys({"Shift", "a", "a", "Shift", "\xC3\xA4", "\xC3\xB6", "Shift", "1", "b", "Done"});
  char buf[32];
  ASSERT_TRUE(run(buf, sizeof buf));
  EXPECT_STREQ(buf, "Aa\xC3\x84\xC3\xB6" "1b");  // the digit used up the shift
  EXPECT_EQ(platform_test_remaining(), 0);
}

TEST_F(KeyboardTest, ShiftTwiceIsOffAndSpaceKeepsIt) {
  keys({"Shift", "Shift", "x", "Shift", "Space", "y", "Done"});
  char buf[32];
  ASSERT_TRUE(run(buf, sizeof buf));
  EXPECT_STREQ(buf, "x Y");
}

TEST_F(KeyboardTest, DelRemovesWholeCharacters) {
  keys({"a", "\xC3\xA4", "Del", "Shift", "\xC3\xA5", "Del", "Del", "Del", "b", "Done"});
  char buf[32];
  ASSERT_TRUE(run(buf, sizeof buf, "\xE2\x82\xAC"));  // starts with "€"
  EXPECT_STREQ(buf, "b");
}

TEST_F(KeyboardTest, CapacityIsNeverPassed) {
  keys({"a", "b", "c", "d", "Space", "Done"});
  char buf[4];
  ASSERT_TRUE(run(buf, sizeof buf));
  EXPECT_STREQ(buf, "abc");
  // A two-byte letter does not fit in the last free byte.
  keys({"\xC3\xA4", "Done"});
  char small[4];
  ASSERT_TRUE(run(small, sizeof small, "ab"));
  EXPECT_STREQ(small, "ab");
}

TEST_F(KeyboardTest, InitialTextIsCutAtACharacterBoundary) {
  keys({"Done"});
  char buf[4];
  ASSERT_TRUE(run(buf, sizeof buf, "ab\xC3\xA4"));  // "abä" needs 4 bytes + NUL
  EXPECT_STREQ(buf, "ab");
}

TEST_F(KeyboardTest, CancelAndBackGiveNothing) {
  keys({"a", "Cancel"});
  char buf[16];
  EXPECT_FALSE(run(buf, sizeof buf));
  tap(300, 500);  // above the keys, off the arrow: ignored
  tap(100, 150);  // the back arrow
  EXPECT_FALSE(run(buf, sizeof buf));
  EXPECT_EQ(platform_test_remaining(), 0);
}

// The physical keyboard types while the screen is up: characters arrive
// whole ("ä", "ö"), Backspace deletes one, Enter is Done, Escape the back
// arrow; the on-screen keys keep working in between.
TEST_F(KeyboardTest, PhysicalKeyboardTypes) {
  EXPECT_FALSE(platform_text_entry());
  type_text("P\xC3\xA4\xC3\xA4x");
  key_press(kKeyBackspace);
  key("s");
  type_text(" \xE2\x82\xAC");  // a space and the euro sign
  key_press(kKeyNextPage);          // a page key means nothing here
  key_press(kKeyEnter);
  char buf[32];
  ASSERT_TRUE(run(buf, sizeof buf));
  EXPECT_STREQ(buf, "P\xC3\xA4\xC3\xA4s \xE2\x82\xAC");
  EXPECT_FALSE(platform_text_entry()) << "typing ends with the screen";

  type_text("abc");
  event(kInputBack);  // Escape
  EXPECT_FALSE(run(buf, sizeof buf, "x"));
  // Control characters and broken bytes are not text; capacity holds.
  type_text("\x01");
  platform_test_script(9000, kInputChar, 0xA4, 0);  // a lone continuation byte
  platform_test_script(9100, kInputChar, input_char_pack("\xC3\xB6", 2), 0);
  platform_test_script(9200, kInputChar, input_char_pack("\xC3\xB6", 2), 0);
  platform_test_script(9300, kInputKey, kKeyEnter, 0);
  char small[4];
  ASSERT_TRUE(run(small, sizeof small, "a"));
  EXPECT_STREQ(small, "a\xC3\xB6");
  EXPECT_EQ(platform_test_remaining(), 0);
}

TEST_F(KeyboardTest, KeyHitTesting) {
  const int w = 1072, h = 1448, top = h - 620;
  struct Case {
    int x, y;
    int row, column;
  };
  const Case cases[] = {
      {0, top, 0, 0},               // left of the first key: the first key
      {1071, top, 0, 9},            // right of the last key: the last key
      {8 + 105 * 3, top + 10, 0, 3},
      {580, h - 1, 4, 5},           // "Space"
      {500, top - 1, -1, 0},        // above the keyboard
      {1071, top + 4 * 120, 4, 9},  // "Done"
  };
  for (const Case& c : cases) {
    KeyboardKeyHit hit = keyboard_key_at(c.x, c.y, w, h);
    EXPECT_EQ(hit.row, c.row) << c.x << "," << c.y;
    if (c.row >= 0) {
      EXPECT_EQ(hit.column, c.column) << c.x << "," << c.y;
    }
  }
  EXPECT_STREQ(keyboard_key_label(4, 5, false), "Space");
  EXPECT_STREQ(keyboard_key_label(1, 10, true), "\xC3\x85");
  EXPECT_EQ(keyboard_key_label(0, 10, false), nullptr);
}

// The field of an entry, as drawn.
std::vector<uint8_t> field_pixels(const char* text, bool masked) {
  char buf[32];
  std::strcpy(buf, text);
  KeyboardEntry e = {buf, sizeof buf, std::strlen(buf), false, masked};
  keyboard_draw("Password", 8, e);
  std::vector<uint8_t> out;
  const Framebuffer& fb = fb_state();
  for (int y = 254; y < 374; y++) out.insert(out.end(), fb.pixels + y * fb.width, fb.pixels + (y + 1) * fb.width);
  return out;
}

TEST_F(KeyboardTest, MaskedEntryShowsOneStarPerByte) {
  EXPECT_EQ(field_pixels("abc", true), field_pixels("***", false));
  EXPECT_NE(field_pixels("abc", true), field_pixels("abc", false));
  EXPECT_EQ(field_pixels("\xC3\xA4", true), field_pixels("**", false));
}

}  // namespace
