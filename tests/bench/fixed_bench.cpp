// Fixed-layout hot paths: fitting and rendering a page of a real PDF at the
// default screen's page box, with MuPDF's own "mutool draw" of the same page
// at the same size timed in the same run; turning to a page held in the
// cache of drawn screens (the reader's page drawing with the footer); a
// search through a 100-page PDF whose text has not been read yet; comic
// pages decoded and fitted.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <stb_image_write.h>

#include "book/book.h"
#include "book/fixed.h"
#include "book/test_zip.h"
#include "display/framebuffer.h"
#include "platform/platform.h"
#include "reader/open.h"
#include "reader/page_draw.h"
#include "state/settings.h"
#include "support/temp_data_folder.h"
#include "ui/app_state.h"
#include "ui/ui_state.h"

namespace {

const char kRealPdf[] = FOLIVEX_TEST_DIR "/fixtures/pdf/mime-info.pdf";
const char kHundredPdf[] = FOLIVEX_TEST_DIR "/fixtures/pdf/hundred.pdf";
const char kComic[] = FOLIVEX_TEST_DIR "/fixtures/cbz/comic.cbz";
constexpr int kBoxW = kDefaultScreenWidth - kFixedBoxMarginX;
constexpr int kBoxH = kDefaultScreenHeight - kFixedBoxMarginY;
constexpr int kPage = 2;  // the third page: full of text

void render_page(benchmark::State& state, const char* path, int32_t page) {
  FixedDoc doc;
  char err[kFixedErrorSize];
  if (!fixed_doc_load(&doc, path, err, sizeof err)) {
    state.SkipWithError(err);
    return;
  }
  for (auto _ : state) {
    int w = 0, h = 0;
    float scale = 0;
    uint8_t* pixels = fixed_render_bitmap(&doc, page, kBoxW, kBoxH, &w, &h, &scale);
    if (!pixels) {
      state.SkipWithError("page not drawn");
      break;
    }
    benchmark::DoNotOptimize(pixels[0]);
    std::free(pixels);
  }
  fixed_doc_close(&doc);
}

void BM_FixedRenderPdfPage(benchmark::State& state) { render_page(state, kRealPdf, kPage); }
BENCHMARK(BM_FixedRenderPdfPage)->Unit(benchmark::kMillisecond);

// MuPDF's own tool drawing the same page at the same size, warm: it draws
// the page many times in one process and reports its total and its slowest
// page. Its clock runs from loading the page to the page drawn (and
// written, so no output file is asked for: we write none either); the
// document is opened before it. The first, cold page (fonts loaded, glyphs
// cached) is the slowest and is left out, as our loop is warm too; the time
// per page of the rest is what we compare with.
void BM_MutoolDrawSamePage(benchmark::State& state) {
  constexpr int kRepeats = 100;
  std::string pages;
  for (int i = 0; i < kRepeats; ++i) {
    if (i) pages += ',';
    pages += std::to_string(kPage + 1);
  }
  std::string command = "mutool draw -s t -c gray -w " + std::to_string(kBoxW) + " -h " + std::to_string(kBoxH) +
                        " '" + kRealPdf + "' " + pages + " 2>&1";
  for (auto _ : state) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
      state.SkipWithError("mutool does not run");
      return;
    }
    char line[512];
    double total_ms = -1, slowest_ms = -1;
    while (std::fgets(line, sizeof line, pipe)) {
      int ms = 0, n = 0;
      if (std::sscanf(line, "total %dms (%*dms layout) / %d pages", &ms, &n) == 2 && n == kRepeats) total_ms = ms;
      if (std::sscanf(line, "slowest page %*d: %dms", &ms) == 1) slowest_ms = ms;
    }
    pclose(pipe);
    if (total_ms < 0 || slowest_ms < 0) {
      state.SkipWithError("no timing from mutool");
      return;
    }
    state.SetIterationTime((total_ms - slowest_ms) / 1000.0 / (kRepeats - 1));
  }
}
BENCHMARK(BM_MutoolDrawSamePage)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_FixedRenderComicPage(benchmark::State& state) { render_page(state, kComic, 1); }
BENCHMARK(BM_FixedRenderComicPage)->Unit(benchmark::kMillisecond);

// A scanned-size comic page: a 1200 x 1800 grey JPEG, deflated in the
// archive, read, inflated, decoded and shrunk into the page box.
void BM_FixedRenderScannedComicPage(benchmark::State& state) {
  TempDataFolder data;
  const int w = 1200, h = 1800;
  std::vector<uint8_t> grey(static_cast<size_t>(w) * h);
  uint32_t seed = 12345;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      seed = seed * 1103515245u + 12345u;
      grey[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(((x / 40 + y / 60) % 2) * 160 + (seed >> 27));
    }
  std::string jpeg;
  auto append = [](void* ctx, void* bytes, int n) {
    static_cast<std::string*>(ctx)->append(static_cast<char*>(bytes), static_cast<size_t>(n));
  };
  stbi_write_jpg_to_func(append, &jpeg, w, h, 1, grey.data(), 85);
  TestZip zip;
  zip.add("scans/page001.jpg", jpeg, 8);
  data.write("/mnt/us/documents/scan.cbz", zip.bytes());
  render_page(state, "/mnt/us/documents/scan.cbz", 0);
  state.counters["jpeg_kb"] = static_cast<double>(jpeg.size()) / 1024.0;
}
BENCHMARK(BM_FixedRenderScannedComicPage)->Unit(benchmark::kMillisecond);

// A headless reader on a fixed-layout book in a data folder of its own.
struct BenchReader {
  TempDataFolder data;
  explicit BenchReader(const char* path) {
    display_init(true);
    settings_defaults(&settings());
    ui_state_reset();
    app_state().screen = kScreenHome;
    reader_state().book_open = 0;
    reader_open_book(path, std::strlen(path));
  }
  bool open() const { return reader_state().book_open == 1; }
};

// Turning between two pages that are both in the cache: the whole reader
// page, footer included.
void BM_FixedCachedPageTurn(benchmark::State& state) {
  BenchReader reader(kRealPdf);
  if (!reader.open()) {
    state.SkipWithError(book_last_error());
    return;
  }
  for (uint64_t page : {4u, 5u}) {
    reader_state().current_page = page;
    reader_draw_page();
  }
  uint64_t before = fixed_fresh_renders();
  uint64_t page = 4;
  for (auto _ : state) {
    reader_state().current_page = page;
    reader_draw_page();
    page = page == 4 ? 5 : 4;
  }
  if (fixed_fresh_renders() != before) state.SkipWithError("a cached page was drawn afresh");
}
BENCHMARK(BM_FixedCachedPageTurn)->Unit(benchmark::kMillisecond);

// A turn to a page not in the cache, for comparison.
void BM_FixedUncachedPageTurn(benchmark::State& state) {
  BenchReader reader(kRealPdf);
  if (!reader.open()) {
    state.SkipWithError(book_last_error());
    return;
  }
  uint64_t page = 0;
  for (auto _ : state) {
    reader_state().current_page = page;
    reader_draw_page();
    page = (page + 1) % 17;  // 17 pages, 3 slots: never a hit
  }
}
BENCHMARK(BM_FixedUncachedPageTurn)->Unit(benchmark::kMillisecond);

// A whole-book search right after opening: every page's text is read.
void BM_PdfSearchHundredPagesCold(benchmark::State& state) {
  TempDataFolder data;
  int32_t pages[64], indexes[64];
  int32_t hits = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (!book_open_fixed(kHundredPdf)) {
      state.SkipWithError(book_last_error());
      return;
    }
    state.ResumeTiming();
    hits = pdf_search("lighthouse", 0, 100, pages, indexes, 64);
  }
  state.counters["hits"] = hits;
  fixed_close();
}
BENCHMARK(BM_PdfSearchHundredPagesCold)->Unit(benchmark::kMillisecond);

// The same search again: the pages' text is kept.
void BM_PdfSearchHundredPagesWarm(benchmark::State& state) {
  TempDataFolder data;
  int32_t pages[64], indexes[64];
  if (!book_open_fixed(kHundredPdf)) {
    state.SkipWithError(book_last_error());
    return;
  }
  int32_t hits = 0;
  for (auto _ : state) hits = pdf_search("lighthouse", 0, 100, pages, indexes, 64);
  state.counters["hits"] = hits;
  fixed_close();
}
BENCHMARK(BM_PdfSearchHundredPagesWarm)->Unit(benchmark::kMillisecond);

}  // namespace
