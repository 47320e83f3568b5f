// Gestures on the reader page: page turns (edge press, tap, swipe), links,
// the footer style, the bookmark corner, the top bar and the long press that
// starts a selection; and the word geometry that maps words to screen
// positions and back. No state of its own: it works on ReaderState.
#pragma once
#include <cstdint>

#include "display/input.h"
#include "ui/list_menu.h"

constexpr int kFooterTapBand = 70;     // from the bottom: the footer style toggle
constexpr int kBookmarkCorner = 130;   // top-right square of the bookmark toggle
constexpr uint32_t kLongPressMs = 449; // a longer hold is a long press
constexpr int kLinkTapSlop = 40;       // a tap that moved less than this may follow a link
constexpr int kSwipeMinPx = 150;
constexpr int kLinkSlopMiddle = 24;    // link hit slop in the middle of the page
constexpr int kLinkSlopEdge = 10;      // and in the edge zones
constexpr int32_t kBookmarkLimitWaitMs = 2500;

struct WordRect {
  float x;  // left edge
  float y;  // baseline
  float w;
  uint8_t found;
};

// One tap (code 1): start, end and duration in the WaitResult.
void reader_handle_touch(const WaitResult& touch);
// Turn one page forward or back (staying put at either end, which still
// counts as a turn).
void reader_page_turn(bool forward);
// Follow a link at (x, y) on the current page; true when the page changed.
bool reader_follow_link(int32_t x, int32_t y);
WordRect reader_word_rect(uint64_t page, uint64_t word);
OptionalIndex reader_word_at_point(uint64_t page, int32_t x, int32_t y);
