// Bringing a book's bytes to UTF-8: a byte order mark, UTF-16 little- and
// big-endian, and the code pages 65001 (UTF-8), 1251, 1252 and 0 (strict
// UTF-8 when the bytes are that, else 1252). The output is always valid
// UTF-8: broken sequences and unpaired surrogates become U+FFFD.
#pragma once
#include <cstddef>
#include <cstdint>

#include "book/convert/converted_book.h"

enum ConvertCodePage : int {
  kCodePageAuto = 0,
  kCodePageUtf8 = 65001,
  kCodePage1251 = 1251,
  kCodePage1252 = 1252,
};

// Append bytes[0..n) to out as UTF-8 (a leading byte order mark decides
// over code_page and is dropped). Any other code page number reads as 1252.
void convert_text_to_utf8(ConvertText* out, const uint8_t* bytes, size_t n, int code_page);

// True when bytes[0..n) is strict UTF-8: no overlong forms, surrogates,
// code points past U+10FFFF or incomplete sequences.
bool convert_utf8_valid(const uint8_t* bytes, size_t n);
