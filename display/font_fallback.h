// Letters none of the carried faces has (Japanese, Arabic, polytonic Greek...)
// come from the fonts installed on the system. fontconfig is asked once for
// its installed faces, in order of closeness to a serif text face; a code
// point then takes the first of them whose character set holds it. Faces are
// mapped and parsed on first use and kept for the process's life, in the
// slots after the five built-in ones (at most kFontFallbackMax). Answers are
// cached per code point, so text only reaches fontconfig's list once per
// character. Application thread only.
#pragma once
#include <cstdint>

// The slot (kFontSlotCount and up) of the installed face that draws cp, or -1
// when no installed face has it (the text then shows a box).
int font_fallback_slot(uint32_t cp);

// Characters that are never drawn (soft hyphen, joiners, direction marks,
// variation selectors, byte-order mark): they take no room even when no face
// has them, as a box there would stand for nothing in the text.
bool font_fallback_invisible(uint32_t cp);

// Tests: answer -1 for every code point while off (on by default); switching
// empties the per-character answers.
void font_fallback_enable(bool on);
