// Placeholder until the converters land: nothing is converted, so those
// kinds reach the fixed-layout dispatch and fail there with its message.
#include "book/convert/convert.h"

int convert_to_epub(const char* source, char* out, size_t cap) { return 0; }

const char* convert_error_text() { return ""; }
