// The toast: a framed message near the bottom of the screen, drawn over what
// is there and presented at once, alone or followed by a short wait so it
// can be read.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "display/input.h"

constexpr size_t kToastTextMax = 199;  // bytes shown

// Draw and present (partially) the message; returns without waiting.
void ui_message_box(const char* text, size_t length);
// The toast, then a wait of up to timeout_ms that a tap, an edge gesture, a
// key or a back request ends (a back request as the tap on the header's back arrow
// it stands for). A quit saves everything and ends the program; dropped
// files, a theme change and host events get the shared handling of every
// wait and the message stays up for the rest of the time. Returns the code
// that ended the wait (kEventTimeout when the time ran out). The headless
// modes have no input and return kEventTimeout at once.
EventCode ui_message_wait(const char* text, size_t length, int32_t timeout_ms);
// The same two for a whole text (a string literal or a NUL-terminated buffer).
void ui_message_box(std::string_view text);
EventCode ui_message_wait(std::string_view text, int32_t timeout_ms);
// Draw only (no present).
void ui_toast_draw(const char* text, size_t length);
// Test hook: the text of the last toast drawn (as shown, at most 199 bytes).
const char* ui_toast_last_text();
