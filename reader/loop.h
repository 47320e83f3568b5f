// The reader's share of the main loop: drawing the page (from the page cache
// after plain page turns), saving the position after a page change and the
// progress every 10th turn, writing a fresh pagination, pre-drawing the
// neighbouring pages and waiting with the edge zone on, and dispatching what
// the wait returns. The loop calls these in that order on the reader screen.
#pragma once
#include <cstdint>

#include "display/input.h"

constexpr uint64_t kProgressEveryTurns = 10;
constexpr int32_t kEdgeZoneBottomInset = 70;

// Set the refresh mode for the page-turn preference and draw the page.
void reader_loop_draw();
// After the present: position and progress after a page change, and the
// saved pagination after a fresh layout.
void reader_loop_after_present();
// Save the position when the page changed; progress every 10th turn.
void reader_save_page_change();
// Write the saved pagination when a fresh one is pending.
void reader_write_fresh_layout();
// Pre-draw the neighbours, then wait for one gesture with the edge zone on
// and main_wait set.
EventCode reader_loop_wait(WaitResult* result);
// Act on the wait's result on the reader screen: edge press and release,
// taps, the back request (leaves the book) and the rest (which only make
// pre-drawn pages stale). Host release (-2) is the loop's own.
void reader_loop_dispatch(const WaitResult& result);
// One pass of the loop's reader part, for tests that drive the reader
// without the whole application: draw, after_present, wait, dispatch.
// Returns the wait's code.
EventCode reader_loop_pass();
