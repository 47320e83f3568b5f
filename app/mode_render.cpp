// "--render": one page of a book drawn headless into a PNG.
#include <cstdio>
#include <cstdlib>

#include "app/headless.h"
#include "app/modes.h"
#include "book/book.h"
#include "book/fixed.h"
#include "display/framebuffer.h"
#include "reader/layout.h"
#include "reader/open.h"
#include "reader/page_draw.h"
#include "ui/app_state.h"
#include "ui/ui_state.h"

namespace {

// Page index for the page argument n (1-based): 0 when it is absent, 0 or not
// a number, the last page when it lies beyond the book.
uint64_t page_from_argument(const char* arg, uint64_t count) {
  if (!arg) return 0;
  char* end = nullptr;
  unsigned long long n = std::strtoull(arg, &end, 10);
  if (end == arg || *end != '\0' || arg[0] == '-' || n == 0) return 0;
  uint64_t page = n - 1;
  if (count == 0) return 0;
  return page < count ? page : count - 1;
}

}  // namespace

int app_mode_render(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "folivex: usage: --render book.epub page.png [page]\n");
    return 2;
  }
  if (!headless_begin()) return 1;
  if (!headless_open_book(argv[2])) return 1;
  if (!book_is_fixed_layout()) layout_paginate(layout().params.font_size);
  app_state().screen = kScreenReader;
  reader_state().current_page = page_from_argument(argc > 4 ? argv[4] : nullptr, reader_page_count());
  // A fixed-layout page that cannot be drawn still gives its picture (the
  // reason, as the reader shows it), but the mode has failed. The second
  // draw takes the page from the renderer's cache.
  bool drawn = !book_is_fixed_layout() || book_render_fixed_page(reader_state().current_page);
  if (!drawn) book_set_error_echo(false);  // its reason is out once already
  reader_draw_page();
  bool saved = fb_save_png(argv[3]);
  if (!saved) std::fprintf(stderr, "folivex: could not write %s\n", argv[3]);
  layout_free();
  display_shutdown();
  return saved && drawn ? 0 : 1;
}
