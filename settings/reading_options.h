// Two areas of the Settings hub that set how pages look: "Appearance"
// (follow the system, light, dark) and "Reading options" (default text size,
// full-refresh interval, alignment, dark mode, page-turn speed, what happens
// after buying a book). Each choice is saved at once; a choice that changes
// the layout lays the open book out again on the same first word.
#pragma once
#include <cstddef>

// The appearance's display name: 0 "System", 1 "Light", 2 "Dark".
const char* appearance_name(int appearance);
// The "Appearance" list; Back changes nothing.
void settings_appearance_menu();
// The "Reading options" list until Back or "Refresh the screen now"; leaving
// asks for a full refresh of the next frame.
void settings_reading_options();
// Row `row` (0..6) of the "Reading options" list as it reads now.
const char* reading_options_label(int row, char* out, size_t capacity);
// The rows (0..6) this edition lists, in order, at most capacity; their
// count. The desktop lists the font size, alignment and dark mode.
size_t reading_options_listed(int* rows, size_t capacity);
// Dark mode flipped from the flag in force: turning it on chooses "Dark",
// turning it off "Light" (also when the system's theme was followed).
void appearance_toggle_dark();
