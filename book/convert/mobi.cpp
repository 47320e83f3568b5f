// Not read yet: every Kindle book fails with the reader's general message.
#include "book/convert/mobi.h"

bool mobi_convert(const char*, ConvertedBook*) {
  convert_set_error("This book could not be read");
  return false;
}

int mobi_read_title_author(const char*, char*, size_t, char*, size_t) { return 0; }
