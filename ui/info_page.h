// The plain text page: a screen header with a title, then lines of wrapped
// text under it. The Book menu's "About this book", the settings screens and
// the store's orders use it to show a few facts.
#pragma once
#include <cstddef>
#include <string_view>

#include "display/input.h"

constexpr int kInfoTextSize = 40;
constexpr int kInfoTextX = 48;
constexpr int kInfoFirstBaseline = 298;
constexpr int kInfoLineHeight = 58;   // between wrapped lines
constexpr int kInfoLineGap = 14;      // between the given lines
constexpr int kInfoBottomSpace = 80;  // no line is started this close to the bottom

// Draw the page without presenting.
void info_page_draw(const char* title, size_t title_length, const std::string_view* lines, size_t count);
// Draw and present the page, wait for one input through event_code_handle
// and return its code.
EventCode info_page_show(const char* title, size_t title_length, const std::string_view* lines, size_t count);
