// The go-to-page keypad. See goto_page.h.
#include "reader/goto_page.h"

#include <algorithm>
#include <cstdio>

#include "display/framebuffer.h"
#include "display/text.h"
#include "platform/platform.h"
#include "reader/open.h"
#include "ui/app_state.h"
#include "ui/appearance.h"
#include "ui/header.h"
#include "ui/wait.h"

namespace {

constexpr int kBoxX = 48, kBoxY = 266, kBoxHeight = 150, kBoxFrame = 2;
constexpr int kDigitsX = 88, kDigitsBaseline = 364, kDigitsSize = 76;
constexpr int kKeySize = 72, kSmallKeySize = 54;
constexpr int kLabelDrop = 130;          // label baseline below the row's top
constexpr int kDividerInset = 20, kDividerHeight = 176;
constexpr int kLineGrey = 190;
constexpr size_t kTitleSize = 64;
constexpr const char* kKeyLabels[12] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "Del", "0", "Go"};

}  // namespace

int goto_row_height(int height) { return std::min(kGotoRowHeight, std::max(1, (height - kGotoKeypadTop) / 4)); }

int goto_key_at(int x, int y, int width, int height) {
  if (y < kGotoKeypadTop) return kGotoKeyNone;
  int column_width = std::max(1, width / 3);
  int column = std::clamp(x / column_width, 0, 2);
  int row = std::min((y - kGotoKeypadTop) / goto_row_height(height), 3);
  int cell = row * 3 + column;
  if (cell < 9) return cell + 1;
  return cell == 9 ? kGotoKeyDel : cell == 10 ? 0 : kGotoKeyGo;
}

int goto_key_typed(const WaitResult& result) {
  if (result.code == kEventChar) {
    char bytes[4];
    int n = input_char_unpack(result.x, bytes);
    return n == 1 && bytes[0] >= '0' && bytes[0] <= '9' ? bytes[0] - '0' : kGotoKeyNone;
  }
  if (result.code != kEventKey) return kGotoKeyNone;
  if (result.x == kKeyBackspace) return kGotoKeyDel;
  if (result.x == kKeyEnter) return kGotoKeyGo;
  return kGotoKeyNone;
}

uint64_t goto_target_page(const char* digits, size_t length, uint64_t count) {
  uint64_t n = 0;
  for (size_t i = 0; i < length; i++) n = n * 10 + static_cast<uint64_t>(digits[i] - '0');
  if (n == 0) n = 1;
  return reader_clamp_page(n - 1, count);
}

void goto_page_draw(const char* digits, size_t length, uint64_t count) {
  char title[kTitleSize];
  int n = std::snprintf(title, sizeof title, "Go to page (1 to %llu)", static_cast<unsigned long long>(count));
  if (n < 0 || static_cast<size_t>(n) >= sizeof title) title[0] = 0;
  ui_draw_screen_header(title);
  int w = screen_width(), h = screen_height();
  fb_rect_outline(kBoxX, kBoxY, w - 2 * kBoxX, kBoxHeight, kBoxFrame);
  char shown[kGotoDigitsMax + 1];
  std::snprintf(shown, sizeof shown, "%.*s", static_cast<int>(length), digits);
  text_draw(shown, kStyleUiSemibold, kDigitsSize, kDigitsX, kDigitsBaseline);

  int column_width = w / 3, row_h = goto_row_height(h);
  int divider = std::min(kDividerHeight, row_h - 2 * kDividerInset);
  for (int row = 0; row < 4; row++) {
    int top = kGotoKeypadTop + row * row_h;
    fb_fill_rect(0, top, w, 1, kLineGrey);
    for (int c = 1; c < 3; c++) fb_fill_rect(c * column_width, top + kDividerInset, 1, divider, kLineGrey);
    for (int c = 0; c < 3; c++) {
      int cell = row * 3 + c;
      int style = cell == 11 ? kStyleUiSemibold : kStyleUi;
      int size = cell >= 9 && cell != 10 ? kSmallKeySize : kKeySize;
      float tw = text_width(kKeyLabels[cell], style, size);
      text_draw(kKeyLabels[cell], style, size, static_cast<float>(c * column_width) + (column_width - tw) / 2,
                static_cast<float>(top + std::min(kLabelDrop, row_h - 18)));
    }
  }
}

void goto_page_dialog() {
  char digits[kGotoDigitsMax];
  size_t length = 0;
  PlatformTextEntry typing;
  for (;;) {
    app_state().refresh_mode = kRefreshScreen;
    goto_page_draw(digits, length, reader_page_count());
    appearance_apply(false);
    WaitResult result;
    EventCode code = event_code_handle(&result);
    int key = kGotoKeyNone;
    if (code == kEventChar || code == kEventKey) {
      key = goto_key_typed(result);
    } else if (code == kEventTap) {
      int y = static_cast<int>(result.y);
      if (y < kGotoHeaderBottom) return;
      key = goto_key_at(static_cast<int>(result.x), y, screen_width(), screen_height());
    }
    if (key == kGotoKeyNone) continue;
    if (key == kGotoKeyDel) {
      if (length > 0) length--;
    } else if (key == kGotoKeyGo) {
      if (length == 0) return;
      reader_jump(goto_target_page(digits, length, reader_page_count()));
      return;
    } else if (length < kGotoDigitsMax) {
      digits[length++] = static_cast<char>('0' + key);
    }
  }
}
