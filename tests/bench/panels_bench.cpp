// The reader's panels: a text-size step of the "Aa" panel on Pride and
// Prejudice (relayout, page and panel drawn; the settings writes left out),
// beside MuPDF laying the same open EPUB out again at a new size; and the
// navigation panel opening on a book of 190 contents rows.
#include <benchmark/benchmark.h>

#include <mupdf/fitz.h>

#include <string>

#include "app/app_state.h"
#include "app/state_files.h"
#include "book/book.h"
#include "book/contents.h"
#include "display/framebuffer.h"
#include "reader/layout.h"
#include "reader/navigation.h"
#include "reader/open.h"
#include "reader/page_draw.h"
#include "reader/text_options.h"
#include "support/temp_data_folder.h"

namespace {

const char kPride[] = FOLIVEX_TEST_DIR "/fixtures/books/pride-and-prejudice.epub";
const char kDeep[] = FOLIVEX_TEST_DIR "/fixtures/contents/deep-contents.epub";

struct PanelBench {
  TempDataFolder data;
  bool open(const char* path) {
    display_init(true);
    settings_defaults(&settings());
    ui_state_reset();
    reader_state().book_open = 0;
    reader_open_book(path, std::char_traits<char>::length(path));
    return reader_state().book_open == 1;
  }
};

void BM_TextSizeStep(benchmark::State& state) {
  PanelBench bench;
  if (!bench.open(kPride)) {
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

// MuPDF's relayout of an open EPUB at a new size (fz_layout_document, then
// the page count). Plain functions: MuPDF unwinds errors with longjmp.
fz_document* mupdf_open(fz_context* ctx, const char* path) {
  fz_document* doc = nullptr;
  fz_try(ctx) { doc = fz_open_document(ctx, path); }
  fz_catch(ctx) { doc = nullptr; }
  return doc;
}

int mupdf_relayout(fz_context* ctx, fz_document* doc, float em) {
  int pages = -1;
  fz_try(ctx) {
    fz_layout_document(ctx, doc, 1072, 1448, em);
    pages = fz_count_pages(ctx, doc);
  }
  fz_catch(ctx) { pages = -1; }
  return pages;
}

void BM_MupdfRelayoutOpenEpub(benchmark::State& state) {
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
  if (!ctx) {
    state.SkipWithError("no MuPDF context");
    return;
  }
  fz_register_document_handlers(ctx);
  fz_set_warning_callback(ctx, [](void*, const char*) {}, nullptr);
  fz_document* doc = mupdf_open(ctx, kPride);
  int pages = doc ? mupdf_relayout(ctx, doc, 14) : -1;
  float ems[2] = {14, 15};
  int i = 0;
  for (auto _ : state) {
    i ^= 1;
    pages = mupdf_relayout(ctx, doc, ems[i]);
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
  PanelBench bench;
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
