// The go-to-page keypad: a full-screen dialog with the typed page number (at
// most 6 digits) and a 3 x 4 keypad ("1" to "9", "Del", "0", "Go"). "Go"
// jumps and records the page left as the back page; leaving changes nothing.
#pragma once
#include <cstddef>
#include <cstdint>

#include "display/input.h"

constexpr size_t kGotoDigitsMax = 6;
constexpr int kGotoKeypadTop = 480;
constexpr int kGotoHeaderBottom = 226;  // taps above leave
constexpr int kGotoRowHeight = 216;

enum GotoKey : int {
  kGotoKeyNone = -1,  // not on the keypad
  // 0..9 are the digits
  kGotoKeyDel = 10,
  kGotoKeyGo = 11,
};

// Keypad row height: 216, less where four rows of it would not fit below y 480.
int goto_row_height(int height);
// The key under (x, y) at or below the keypad's top.
int goto_key_at(int x, int y, int width, int height);
// The key the physical keyboard pressed: a typed digit, Backspace as "Del",
// Enter as "Go"; kGotoKeyNone for anything else.
int goto_key_typed(const WaitResult& result);
// The page "Go" opens for the typed digits: min(n - 1, count - 1), with 0
// read as 1.
uint64_t goto_target_page(const char* digits, size_t length, uint64_t count);
// Draw the dialog for the typed digits, without presenting.
void goto_page_draw(const char* digits, size_t length, uint64_t count);

// On "Go" with a number: back page = current page, current page = the
// chosen one. Otherwise nothing changes. The physical keyboard types the
// number too.
void goto_page_dialog();
