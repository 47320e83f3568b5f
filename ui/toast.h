// The toast: a framed message near the bottom of the screen, drawn over what
// is there and presented at once; the caller decides whether to wait.
#pragma once
#include <cstddef>

constexpr size_t kToastTextMax = 199;  // bytes shown

// Draw and present (partially) the message; returns without waiting.
void ui_message_box(const char* text, size_t length);
// Draw only (no present).
void ui_toast_draw(const char* text, size_t length);
