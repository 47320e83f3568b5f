// Placeholder until the framebuffer lands: the display state only, no pixels yet.
#include "display/framebuffer.h"

static Framebuffer g_fb = {nullptr, kDefaultScreenWidth, kDefaultScreenHeight, nullptr, nullptr, 0, 0, 0};

Framebuffer& fb_state() { return g_fb; }
