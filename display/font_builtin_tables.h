// The direct tables of the five built-in faces, made at build time by
// tools/font_tables_gen.cpp from the carried font files, in slot order.
#pragma once
#include "display/font_face.h"
#include "display/text.h"

extern const FontFastTables kFontBuiltinTables[kFontSlotCount];
