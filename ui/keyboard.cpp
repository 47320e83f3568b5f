#include "ui/keyboard.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "display/framebuffer.h"
#include "display/text.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "ui/app_state.h"
#include "ui/appearance.h"
#include "ui/header.h"
#include "ui/text_fit.h"
#include "ui/wait.h"

namespace {

constexpr int kMaxKeysInRow = 11;
// Each row's keys; a row's keys share its width equally.
constexpr const char* kKeys[kKeyboardRows][kMaxKeysInRow] = {
    {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"},
    {"q", "w", "e", "r", "t", "y", "u", "i", "o", "p", "\xC3\xA5"},
    {"a", "s", "d", "f", "g", "h", "j", "k", "l", "\xC3\xB6", "\xC3\xA4"},
    {"Shift", "z", "x", "c", "v", "b", "n", "m", "-", "_", "Del"},
    {"Cancel", "@", ".", ":", "/", "Space", "?", "&", "=", "Done"},
};
constexpr int kKeyCounts[kKeyboardRows] = {10, 11, 11, 11, 10};

// Capitals of the letters beyond ASCII (å ä ö).
struct Capital {
  const char* lower;
  const char* upper;
};
constexpr Capital kCapitals[] = {
    {"\xC3\xA5", "\xC3\x85"},
    {"\xC3\xA4", "\xC3\x84"},
    {"\xC3\xB6", "\xC3\x96"},
};
constexpr const char* kAsciiCapitals[26] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
                                            "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z"};

constexpr int kFieldTop = 254;
constexpr int kFieldHeight = 120;
constexpr int kFieldBaseline = 330;
constexpr int kKeyLineGrey = 190;
constexpr int kKeyLineTop = 14;
constexpr int kKeyLineHeight = 92;
constexpr int kLetterSize = 54;
constexpr int kWordSize = 30;
constexpr int kLabelBaseline = 76;

int key_width(int width, int row) { return (width - 2 * kKeyboardMargin) / kKeyCounts[row]; }

bool is_word_key(const char* label) { return std::strlen(label) > 2; }  // every letter is 1 or 2 bytes

void append(KeyboardEntry* e, std::string_view text) {
  if (e->length + text.size() >= e->capacity) return;  // the NUL keeps the last byte
  std::memcpy(e->buffer + e->length, text.data(), text.size());
  e->length += text.size();
  e->buffer[e->length] = 0;
}

void delete_last(KeyboardEntry* e) {
  e->length -= text_utf8_last_len(e->buffer, e->length);
  e->buffer[e->length] = 0;
}

// One whole UTF-8 character that is not a control character.
bool printable_character(const char* bytes, int n) {
  if (n < 1) return false;
  unsigned char lead = static_cast<unsigned char>(bytes[0]);
  if (text_utf8_sequence_len(lead) != n) return false;
  if (n == 1) return lead >= 0x20 && lead < 0x7F;
  for (int i = 1; i < n; i++)
    if ((static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80) return false;
  // C1 controls (U+0080..U+009F) are C2 80..C2 9F.
  return !(lead == 0xC2 && static_cast<unsigned char>(bytes[1]) < 0xA0);
}

}  // namespace

int keyboard_row_keys(int row) { return row >= 0 && row < kKeyboardRows ? kKeyCounts[row] : 0; }

const char* keyboard_key_label(int row, int column, bool shift) {
  if (row < 0 || row >= kKeyboardRows || column < 0 || column >= kKeyCounts[row]) return nullptr;
  const char* label = kKeys[row][column];
  if (!shift) return label;
  if (label[0] >= 'a' && label[0] <= 'z' && label[1] == 0) return kAsciiCapitals[label[0] - 'a'];
  for (const Capital& c : kCapitals) {
    if (std::strcmp(label, c.lower) == 0) return c.upper;
  }
  return label;
}

KeyboardKeyHit keyboard_key_at(int x, int y, int width, int height) {
  int top = height - kKeyboardHeight;
  if (y < top) return {-1, 0};
  int row = std::min((y - top) / kKeyboardRowHeight, kKeyboardRows - 1);
  // Left of the first key rounds towards it; the clamp takes it to column 0 either way.
  int column = std::clamp((x - kKeyboardMargin) / key_width(width, row), 0, kKeyCounts[row] - 1);
  return {row, column};
}

KeyboardAction keyboard_press(KeyboardEntry* e, int row, int column) {
  const char* label = keyboard_key_label(row, column, e->shift);
  if (!label) return kKeyboardNone;
  std::string_view key = label;
  if (key == "Done") return kKeyboardDone;
  if (key == "Cancel") return kKeyboardCancel;
  if (key == "Shift") {
    e->shift = !e->shift;
  } else if (key == "Del") {
    delete_last(e);
  } else if (key == "Space") {
    append(e, " ");
  } else {
    append(e, key);
    e->shift = false;
  }
  return kKeyboardNone;
}

KeyboardAction keyboard_typed(KeyboardEntry* e, const WaitResult& r) {
  if (r.code == kEventChar) {
    char bytes[4];
    int n = input_char_unpack(r.x, bytes);
    if (printable_character(bytes, n)) append(e, std::string_view(bytes, static_cast<size_t>(n)));
  } else if (r.code == kEventKey && r.x == kKeyBackspace) {
    delete_last(e);
  } else if (r.code == kEventKey && r.x == kKeyEnter) {
    return kKeyboardDone;
  }
  return kKeyboardNone;
}

void keyboard_draw(const char* prompt, size_t prompt_length, const KeyboardEntry& entry) {
  std::string title(prompt ? prompt : "",
                    prompt ? text_utf8_cut(prompt, prompt_length, kKeyboardPromptMax) : 0);
  ui_draw_screen_header(title.c_str());
  int width = screen_width();
  int height = screen_height();
  fb_rect_outline(48, kFieldTop, width - 96, kFieldHeight, 2);
  size_t shown = text_utf8_cut(entry.buffer, entry.length, kKeyboardFieldMax);
  std::string field = entry.masked ? std::string(shown, '*') : std::string(entry.buffer, shown);
  field += "_";
  ui_draw_text_fitted(field.c_str(), 0, kLetterSize, 72, kFieldBaseline, width - 144);

  int top = height - kKeyboardHeight;
  for (int r = 0; r < kKeyboardRows; r++) {
    int row_top = top + r * kKeyboardRowHeight;
    int kw = key_width(width, r);
    for (int c = 0; c < kKeyCounts[r]; c++) {
      int x = kKeyboardMargin + c * kw;
      fb_fill_rect(x, row_top, kw, 1, kKeyLineGrey);
      fb_fill_rect(x, row_top + kKeyLineTop, 1, kKeyLineHeight, kKeyLineGrey);
      const char* label = keyboard_key_label(r, c, entry.shift);
      int size = is_word_key(label) ? kWordSize : kLetterSize;
      float lw = text_width(label, kStyleUi, size);
      text_draw(label, kStyleUi, size, x + (kw - lw) / 2, static_cast<float>(row_top + kLabelBaseline));
    }
  }
}

bool ui_keyboard_input(const char* prompt, size_t prompt_length, char* buffer, size_t capacity,
                       const char* initial, size_t initial_length, bool masked) {
  if (!buffer || capacity == 0) return false;
  KeyboardEntry entry = {buffer, capacity, 0, false, masked};
  std::string_view start(initial ? initial : "", initial ? initial_length : 0);
  entry.length = text_utf8_cut(start.data(), start.size(), capacity - 1);
  std::memmove(buffer, start.data(), entry.length);
  buffer[entry.length] = 0;

  // The physical keyboard types while this screen is up, whichever way it ends.
  PlatformTextEntry typing;

  app_state().refresh_mode = kRefreshScreen;
  display_frame_begin(0);
  while (true) {
    keyboard_draw(prompt, prompt_length, entry);
    appearance_apply(false);
    app_state().refresh_mode = kRefreshFastest;
    WaitResult r;
    EventCode code = event_code_handle(&r);
    if (code == kEventChar || code == kEventKey) {
      if (keyboard_typed(&entry, r) == kKeyboardDone) return true;
      continue;
    }
    if (code != kEventTap) continue;
    int x = static_cast<int>(r.x);
    int y = static_cast<int>(r.y);
    KeyboardKeyHit key = keyboard_key_at(x, y, screen_width(), screen_height());
    if (key.row < 0) {
      if (ui_header_back_hit(x, y)) return false;
      continue;
    }
    KeyboardAction action = keyboard_press(&entry, key.row, key.column);
    if (action == kKeyboardDone) return true;
    if (action == kKeyboardCancel) return false;
  }
}
