// The on-screen keyboard: the one text-entry screen. A header with the
// prompt, the text field, and five rows of keys (Finnish/Swedish letters, a
// one-shot Shift, Del, Space, Cancel and Done) at the bottom of the screen.
// While it is up the physical keyboard types too: characters, Backspace as
// Del, Enter as Done, Escape as the back arrow. The entry is edited in the
// caller's buffer and always stays NUL-terminated and whole UTF-8.
#pragma once
#include <cstddef>

#include "display/input.h"

constexpr int kKeyboardRows = 5;
constexpr int kKeyboardRowHeight = 120;
constexpr int kKeyboardHeight = 620;  // the keyboard's top is this far above the bottom
constexpr int kKeyboardMargin = 8;
constexpr size_t kKeyboardPromptMax = 127;
constexpr size_t kKeyboardFieldMax = 250;  // bytes of the entry the field shows

struct KeyboardEntry {
  char* buffer;
  size_t capacity;
  size_t length;
  bool shift;  // one-shot: the next letter is a capital
  bool masked;
};

struct KeyboardKeyHit {
  int row;  // -1: not on the keyboard
  int column;
};

enum KeyboardAction {
  kKeyboardNone = 0,  // the entry may have changed: redraw
  kKeyboardDone,
  kKeyboardCancel,
};

// Run the screen. On Done the entered text is in buffer and true returned;
// Cancel and Back return false. initial (at most capacity - 1 bytes) is
// copied in first; prompt (at most 127 bytes) is the title.
bool ui_keyboard_input(const char* prompt, size_t prompt_length, char* buffer, size_t capacity,
                       const char* initial, size_t initial_length, bool masked);

// Draw the whole screen for an entry, without presenting.
void keyboard_draw(const char* prompt, size_t prompt_length, const KeyboardEntry& entry);
// The key under (x, y) on a screen of this size.
KeyboardKeyHit keyboard_key_at(int x, int y, int width, int height);
// A key's label ("Shift", "Del", "Space", "Cancel", "Done" or the character),
// in capitals when shift is on; null outside the table.
const char* keyboard_key_label(int row, int column, bool shift);
int keyboard_row_keys(int row);
// Act on one key of the table.
KeyboardAction keyboard_press(KeyboardEntry* entry, int row, int column);
// Act on what the physical keyboard sent (a typed character or a key);
// anything else leaves the entry alone.
KeyboardAction keyboard_typed(KeyboardEntry* entry, const WaitResult& result);
