// The user font family, named in "font.txt" of the state folder (the
// reading options write it; the reader, the saved layouts and the
// screenshots read it).
#pragma once
#include <cstddef>

// The user font family prefix from "font.txt" (at most 399 bytes); false and
// an empty prefix when the file is missing or holds nothing.
bool font_choice_get(char* prefix, size_t capacity);
// font_choice_get, then text_fonts_load when there is a prefix.
void font_choice_read();
