// The home screen "Your library": the library view a page at a time.
#pragma once
#include <cstdint>

#include "display/input.h"

// Go to a page of the home screen (pulled back to the last page when drawn).
void library_home_set_page(uint64_t page);
// Draw the whole home screen into the framebuffer; does not present.
void library_home_draw();
// Handle one gesture of the home screen (start, end, duration).
void library_screen_tap(const WaitResult& gesture);
