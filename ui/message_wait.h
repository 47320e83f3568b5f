// Placeholder until the shared message wait lands beside ui_message_box.
#pragma once
#include <cstddef>
#include <cstdint>

#include "display/input.h"

// Show the toast, then wait up to timeout_ms for a gesture.
EventCode ui_message_wait(const char* text, size_t length, int32_t timeout_ms);
