// The reader's panels: a text-size step of the "Aa" panel on Pride and
// Prejudice (relayout, page and panel drawn; the settings writes left out),
// beside MuPDF laying the same open EPUB out again at a new size; and the
// navigation panel opening on a book of 190 contents rows.
#include <benchmark/benchmark.h>

#include <mupdf/fitz.h>

#include <string>

#include "bench/bench_reader.h"
#include "book/book.h"
#include "book/contents.h"
#include "display/framebuffer.h"
#include "reader/layout.h"
#include "reader/navigation.h"
#include "reader/open.h"
#include "reader/page_draw.h"
#include "reader/text_options.h"
#include "state/settings.h"
#include "ui/app_state.h"

namespace {

const char kDeep[] = FOLIVEX_TEST_DIR "/fixtures/contents/deep-contents.epub";

void BM_TextSizeStep(benchmark::State& state) {
  BenchReader bench;
  if (!bench.open()) {
    state.SkipWithError(book_last_error());
    return;
  }
  reader_state().current_page = 100;
  int dir = 1;
  for (auto _ : state) {
    Settings& s = settings();
    s.font = text_options_stepped(s.font, dir, kTextSizeStep, kTextSizeLow, kTextSizeHigh);
    layout().params.font_size = static_cast<uint32_t>(s.font);
    reader_relayout();
    reader_draw_page();
    text_options_draw();
    dir = -dir;
  }
  state.counters["pages"] = static_cast<double>(layout().page_count);
}
BENCHMARK(BM_TextSizeStep)->Unit(benchmark::kMillisecond);

// MuPDF's relayout of the open EPUB at a new size, then its page count.
void BM_MupdfRelayoutOpenEpub(benchmark::State& state) {
  fz_context* ctx = bench_mupdf_context();
  if (!ctx) {
    state.SkipWithError("no MuPDF context");
    return;
  }
  fz_document* doc = bench_mupdf_open(ctx, kBenchPride);
  int pages = doc ? bench_mupdf_layout(ctx, doc, 14) : -1;
  float ems[2] = {14, 15};
  int i = 0;
  for (auto _ : state) {
    i ^= 1;
    pages = bench_mupdf_layout(ctx, doc, ems[i]);
  }
  if (pages < 1) state.SkipWithError("MuPDF could not lay the book out");
  state.counters["pages"] = pages;
  if (doc) fz_drop_document(ctx, doc);
  fz_drop_context(ctx);
}
BENCHMARK(BM_MupdfRelayoutOpenEpub)->Unit(benchmark::kMillisecond);

// Opening the navigation panel on its contents tab: the current row found,
// the first list page drawn (no present).
void BM_NavigationPanelOpen(benchmark::State& state) {
  BenchReader bench;
  if (!bench.open(kDeep)) {
    state.SkipWithError(book_last_error());
    return;
  }
  reader_state().current_page = reader_page_count() / 2;
  navigation_draw(kTabContents, 0, navigation_current_contents_row());  // glyph caches warm
  for (auto _ : state) {
    OptionalIndex current = navigation_current_contents_row();
    size_t list_page = current.present ? current.index / navigation_rows_per_page(screen_height()) : 0;
    navigation_draw(kTabContents, list_page, current);
  }
  state.counters["rows"] = contents_count();
}
BENCHMARK(BM_NavigationPanelOpen)->Unit(benchmark::kMicrosecond);

}  // namespace
