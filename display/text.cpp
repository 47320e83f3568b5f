// Placeholder until text rendering lands.
#include "display/text.h"

bool text_init() { return true; }
float text_width(const char*, int, int) { return 0; }
void text_draw(const char*, int, int, float, float) {}
GlyphInfo text_glyph_lookup(int, uint32_t) { return {0, 0}; }
int text_kern_lookup(int, int, int) { return 0; }
void text_fonts_load(const char*) {}
