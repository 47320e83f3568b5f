#include "library/home.h"

#include "display/framebuffer.h"

// Placeholder until the home screen lands: only its page index.
static uint64_t g_home_page = 0;

void library_home_set_page(uint64_t page) { g_home_page = page; }

// Placeholder until the home screen lands: an empty white screen.
void library_home_draw() { fb_clear(); }

// Placeholder until the home screen lands: taps do nothing.
void library_screen_tap(const WaitResult&) {}
