// Placeholder until the PDF and CBZ reader lands: every fixed-layout file fails.
#include "book/fixed.h"

#include "book/book.h"

int book_open_fixed(const char* path) {
  book_set_error("This kind of file does not open in this version of Velloran Vuv");
  return 0;
}

void fixed_close() {}

int32_t fixed_page_count() { return 0; }
