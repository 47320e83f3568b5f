// Placeholder until the PDF and CBZ reader lands: every fixed-layout file fails.
#include "book/fixed.h"

#include "book/book.h"

int book_open_fixed(const char* path) {
  book_set_error("This kind of file does not open in this version of Velloran Vuv");
  return 0;
}

void fixed_close() {}

int32_t fixed_page_count() { return 0; }

// Placeholder until the PDF and CBZ reader lands: no page can be drawn.
int book_render_fixed_page(uint64_t page) {
  book_set_error("This PDF could not be opened");
  return 0;
}

// Placeholder until the PDF and CBZ reader lands: no page is shown.
void fixed_page_to_screen(int32_t px, int32_t py, int32_t* x, int32_t* y) {
  *x = 0;
  *y = 0;
}
