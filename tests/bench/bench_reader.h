// What the reader benchmarks share: a headless reader with default settings
// in a data folder of its own, and MuPDF's context and EPUB layout for the
// benchmarks that run it alongside ours.
#pragma once
#include <mupdf/fitz.h>

#include <string>

#include "display/framebuffer.h"
#include "reader/open.h"
#include "state/settings.h"
#include "support/temp_data_folder.h"
#include "ui/app_state.h"
#include "ui/ui_state.h"

inline const char kBenchPride[] = FOLIVEX_TEST_DIR "/fixtures/books/pride-and-prejudice.epub";

struct BenchReader {
  TempDataFolder data;
  std::string path = kBenchPride;
  BenchReader() {
    display_init(true);
    settings_defaults(&settings());
    ui_state_reset();
    app_state().screen = kScreenHome;
    reader_state().book_open = 0;
  }
  // Open path (never the reuse of an open book); false on failure.
  bool open() {
    reader_state().book_open = 0;
    reader_open_book(path.data(), path.size());
    return reader_state().book_open == 1;
  }
  bool open(const char* other) {
    path = other;
    return open();
  }
};

// A MuPDF context with the document handlers and no warnings printed; null
// when none could be made.
inline fz_context* bench_mupdf_context() {
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
  if (!ctx) return nullptr;
  fz_register_document_handlers(ctx);
  fz_set_warning_callback(ctx, [](void*, const char*) {}, nullptr);
  return ctx;
}

// Lay an open document out at 1072 x 1448 with em and count its pages; -1
// on failure. Plain functions: MuPDF unwinds errors with longjmp.
inline int bench_mupdf_layout(fz_context* ctx, fz_document* doc, float em) {
  int pages = -1;
  fz_try(ctx) {
    fz_layout_document(ctx, doc, 1072, 1448, em);
    pages = fz_count_pages(ctx, doc);
  }
  fz_catch(ctx) { pages = -1; }
  return pages;
}

inline fz_document* bench_mupdf_open(fz_context* ctx, const char* path) {
  fz_document* doc = nullptr;
  fz_try(ctx) { doc = fz_open_document(ctx, path); }
  fz_catch(ctx) { doc = nullptr; }
  return doc;
}
