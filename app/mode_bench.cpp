// "--bench-open": how long a book takes to open, lay out and draw.
#include <chrono>
#include <cstdio>

#include "app/headless.h"
#include "app/main_loop.h"
#include "app/modes.h"
#include "book/book.h"
#include "book/fixed.h"
#include "display/framebuffer.h"
#include "display/text.h"
#include "reader/layout.h"
#include "reader/open.h"
#include "reader/page_draw.h"
#include "ui/app_state.h"
#include "ui/ui_state.h"

namespace {

double now_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int app_mode_bench_open(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "folivex: usage: --bench-open book.epub\n");
    return 2;
  }
  if (!headless_begin()) return 1;
  // What the main loop does while the home screen first waits: the open
  // timed here is the one a reader meets after start.
  app_loop_prepare_reading();
  double t0 = now_ms();
  if (!headless_open_book(argv[2])) return 1;
  double t1 = now_ms();
  if (!book_is_fixed_layout()) layout_paginate(layout().params.font_size);
  double t2 = now_ms();
  app_state().screen = kScreenReader;
  reader_draw_page();
  double t3 = now_ms();
  // A fixed-layout page that could not be drawn timed nothing worth a line
  // (asked again after the timing: a drawn page comes from the cache, and
  // the reason of one that failed is out once already).
  book_set_error_echo(false);
  if (book_is_fixed_layout() && !book_render_fixed_page(reader_state().current_page)) {
    layout_free();
    display_shutdown();
    return 1;
  }
  std::printf("open %.2f ms  layout %.2f ms  draw %.2f ms  words %llu  pages %llu\n", t1 - t0, t2 - t1, t3 - t2,
              static_cast<unsigned long long>(book_word_count()),
              static_cast<unsigned long long>(reader_page_count()));
  layout_free();
  display_shutdown();
  return 0;
}
