// The reader's hot paths on Pride and Prejudice at the default settings:
// opening, laying out and drawing it; reopening it when its saved
// pagination exists; a page turn that shows a page drawn ahead; a text-size
// change. MuPDF's own open and layout of the same book runs alongside for
// comparison.
#include <benchmark/benchmark.h>

#include <mupdf/fitz.h>

#include <cstring>
#include <string>

#include "app/app_state.h"
#include "app/state_files.h"
#include "book/book.h"
#include "display/framebuffer.h"
#include "reader/gestures.h"
#include "reader/layout.h"
#include "reader/loop.h"
#include "reader/open.h"
#include "reader/page_draw.h"
#include "support/temp_data_folder.h"

namespace {

const char kPride[] = FOLIVEX_TEST_DIR "/fixtures/books/pride-and-prejudice.epub";

// A headless reader with default settings in a data folder of its own.
struct BenchReader {
  TempDataFolder data;
  std::string path = kPride;
  BenchReader() {
    display_init(true);
    settings_defaults(&settings());
    ui_state_reset();
    app_state().screen = kScreenHome;
    reader_state().book_open = 0;
  }
  bool open() {
    reader_state().book_open = 0;  // never the reuse of an open book
    reader_open_book(path.data(), path.size());
    return reader_state().book_open == 1;
  }
};

void BM_ReaderOpenLayoutDraw(benchmark::State& state) {
  BenchReader reader;
  for (auto _ : state) {
    if (!reader_open_headless(kPride)) {
      state.SkipWithError(book_last_error());
      return;
    }
    layout_paginate(layout().params.font_size);
    reader_draw_page();
  }
  state.counters["pages"] = static_cast<double>(reader_page_count());
}
BENCHMARK(BM_ReaderOpenLayoutDraw)->Unit(benchmark::kMillisecond);

// What a fresh process does when the book's ".lay" exists: the book core's
// opening, notes, contents, position and the saved pagination.
void BM_ReaderReopenWithSavedLayout(benchmark::State& state) {
  BenchReader reader;
  if (!reader.open()) {
    state.SkipWithError(book_last_error());
    return;
  }
  reader_write_fresh_layout();
  uint64_t fresh = reader_fresh_paginations();
  for (auto _ : state) reader.open();
  if (reader_fresh_paginations() != fresh) state.SkipWithError("paginated again instead of loading the .lay");
}
BENCHMARK(BM_ReaderReopenWithSavedLayout)->Unit(benchmark::kMillisecond);

// A forward turn on the page, then the main loop's draw of the page drawn
// ahead while it waited.
void BM_ReaderCachedPageTurn(benchmark::State& state) {
  BenchReader reader;
  if (!reader.open()) {
    state.SkipWithError(book_last_error());
    return;
  }
  reader_state().current_page = 20;
  uint64_t misses = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (reader_state().current_page + 2 >= reader_page_count()) reader_state().current_page = 20;
    page_cache_fill();
    state.ResumeTiming();
    reader_page_turn(true);
    misses += page_cache_lookup(reader_state().current_page) == nullptr;
    page_cache_use_next();
    reader_draw_page();
  }
  if (misses) state.SkipWithError("a turn found no page drawn ahead");
}
BENCHMARK(BM_ReaderCachedPageTurn)->Unit(benchmark::kMillisecond);

// A text-size change: pagination at the new size and the page drawn again.
void BM_ReaderTextSizeChange(benchmark::State& state) {
  BenchReader reader;
  if (!reader.open()) {
    state.SkipWithError(book_last_error());
    return;
  }
  reader_state().current_page = 100;
  uint32_t sizes[2] = {56, 60};
  int i = 0;
  for (auto _ : state) {
    i ^= 1;
    settings().font = static_cast<int32_t>(sizes[i]);
    layout().params.font_size = sizes[i];
    reader_relayout();
    reader_draw_page();
  }
}
BENCHMARK(BM_ReaderTextSizeChange)->Unit(benchmark::kMillisecond);

// MuPDF opens and lays out the same EPUB (1072 x 1448, 14 pt) and counts its
// pages. Kept in a plain function: MuPDF unwinds errors with longjmp.
int mupdf_open_layout(fz_context* ctx, const char* path) {
  fz_document* doc = nullptr;
  int pages = -1;
  fz_var(doc);
  fz_try(ctx) {
    doc = fz_open_document(ctx, path);
    fz_layout_document(ctx, doc, 1072, 1448, 14);
    pages = fz_count_pages(ctx, doc);
  }
  fz_always(ctx) { fz_drop_document(ctx, doc); }
  fz_catch(ctx) { pages = -1; }
  return pages;
}

void BM_MupdfOpenLayout(benchmark::State& state) {
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
  if (!ctx) {
    state.SkipWithError("no MuPDF context");
    return;
  }
  fz_register_document_handlers(ctx);
  fz_set_warning_callback(ctx, [](void*, const char*) {}, nullptr);
  int pages = 0;
  for (auto _ : state) pages = mupdf_open_layout(ctx, kPride);
  if (pages < 1) state.SkipWithError("MuPDF could not open the book");
  state.counters["pages"] = pages;
  fz_drop_context(ctx);
}
BENCHMARK(BM_MupdfOpenLayout)->Unit(benchmark::kMillisecond);

}  // namespace
