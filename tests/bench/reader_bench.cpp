// The reader's hot paths on Pride and Prejudice at the default settings:
// opening, laying out and drawing it; reopening it when its saved
// pagination exists; a page turn that shows a page drawn ahead; a text-size
// change. MuPDF's own open and layout of the same book runs alongside for
// comparison.
#include <benchmark/benchmark.h>

#include <mupdf/fitz.h>

#include <cstring>
#include <string>

#include "bench/bench_reader.h"
#include "book/book.h"
#include "display/framebuffer.h"
#include "reader/gestures.h"
#include "reader/layout.h"
#include "reader/loop.h"
#include "reader/open.h"
#include "reader/page_draw.h"
#include "state/settings.h"
#include "support/temp_data_folder.h"
#include "ui/app_state.h"

namespace {

const char* const kPride = kBenchPride;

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
// pages.
int mupdf_open_layout(fz_context* ctx, const char* path) {
  fz_document* doc = bench_mupdf_open(ctx, path);
  if (!doc) return -1;
  int pages = bench_mupdf_layout(ctx, doc, 14);
  fz_drop_document(ctx, doc);
  return pages;
}

void BM_MupdfOpenLayout(benchmark::State& state) {
  fz_context* ctx = bench_mupdf_context();
  if (!ctx) {
    state.SkipWithError("no MuPDF context");
    return;
  }
  int pages = 0;
  for (auto _ : state) pages = mupdf_open_layout(ctx, kPride);
  if (pages < 1) state.SkipWithError("MuPDF could not open the book");
  state.counters["pages"] = pages;
  fz_drop_context(ctx);
}
BENCHMARK(BM_MupdfOpenLayout)->Unit(benchmark::kMillisecond);

}  // namespace
