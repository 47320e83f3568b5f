// A scripted session on the library's screens: the widget session's test
// platform and taps, with the library's own state (scan, collections, new
// books, reader, current screen) fresh at the start and put back at the end.
#pragma once
#include <cstdlib>

#include "book/scan.h"
#include "display/framebuffer.h"
#include "library/collections.h"
#include "library/home.h"
#include "library/new_books.h"
#include "library/view.h"
#include "reader/open.h"
#include "ui/app_state.h"
#include "ui/widget_session.h"

class LibrarySession : public WidgetSession {
 protected:
  void SetUp() override {
    fb_set_rotation(0);
    WidgetSession::SetUp();
    settings_defaults(&settings());
    unsetenv("FOLIVEX_DOCS");
    fresh();
  }
  void TearDown() override {
    WidgetSession::TearDown();
    fresh();
  }

 private:
  static void fresh() {
    app_state() = AppState{kScreenHome, true, 4, false, false, 0};
    reader_state().book_open = 0;
    scan_cache_reset();
    new_books_reset();
    collections_reset();
    library_home_set_page(0);
    LibraryView& v = library_view();
    v.search[0] = 0;
    v.filter_author[0] = 0;
    v.last_book[0] = 0;
  }
};
