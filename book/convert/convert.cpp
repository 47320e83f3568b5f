// Placeholder until the converters land: nothing is converted, so those
// kinds reach the fixed-layout dispatch and fail there with its message.
#include "book/convert/convert.h"

int convert_to_epub(const char* source, char* out, size_t cap) { return 0; }

const char* convert_error_text() { return ""; }

// Placeholder until the converters land: no metadata.
int convert_read_title_author(const char*, char* title, size_t title_cap, char* author, size_t author_cap) {
  if (title_cap) title[0] = 0;
  if (author_cap) author[0] = 0;
  return 0;
}
