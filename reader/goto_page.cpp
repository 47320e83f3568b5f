#include "reader/goto_page.h"

// Placeholder until PDF highlights land: no note is a rectangle note yet.
HighlightRect highlight_rect_parse(const char* note, size_t length) { return {0, 0, 0, 0, 0}; }
