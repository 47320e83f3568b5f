#include "app/headless.h"

#include <cstdio>

#include "book/book.h"
#include "display/framebuffer.h"
#include "reader/open.h"
#include "state/settings.h"
#include "ui/font_choice.h"
#include "ui/ui_state.h"

bool headless_begin() {
  if (!display_init(true)) {
    std::fprintf(stderr, "folivex: No display\n");
    return false;
  }
  settings_load(&settings());
  ui_state_load();
  font_choice_read();
  return true;
}

bool headless_open_book(const char* path) {
  if (reader_open_headless(path)) return true;
  // The book core printed its reason when it set it: once is enough.
  display_shutdown();
  return false;
}
