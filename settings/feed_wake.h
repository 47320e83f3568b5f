// "Feed and wake time": where the Morning Paper comes from (a feed link, or
// a direct link to one EPUB), when the device wakes to fetch it, whether it
// wakes at all, a sync now, and browsing the feed. Every change is saved at
// once, and "settings.txt" once more on leaving.
#pragma once
#include <cstddef>

constexpr int kFeedWakeRows = 7;
constexpr size_t kFeedWakeRowSize = 600;
constexpr int kWakeStepMinutes = 15;

// Row `row` (0..6) as it reads now, into out (kFeedWakeRowSize bytes).
const char* feed_wake_label(int row, char* out);
// Move the wake time by minutes, modulo a day; saves "settings.txt".
void feed_wake_shift(int minutes);
// Run one row's action.
void feed_wake_run(int row);
void settings_feed_wake_screen();
