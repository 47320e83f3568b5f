// Fixed-layout hot paths: fitting and rendering a run of new pages of real
// PDFs at the default screen's page box, with MuPDF's own "mutool draw" of
// the same pages at the same size timed in the same run; turning to a page
// held in the cache of drawn screens (the reader's page drawing with the footer); a
// search through a 100-page PDF whose text has not been read yet; comic
// pages decoded and fitted.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <stb_image_write.h>

#include "book/book.h"
#include "book/fixed.h"
#include "book/pdf.h"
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

// Turning through a PDF: a run of distinct pages, each drawn once at the
// default screen's page box, as a reader meets them (the document stays
// open; nothing of a page is cached before it is drawn). The first page
// is drawn before the clock starts: it carries the document's first fonts,
// and MuPDF's own run below leaves its first page out alike. Every thread's
// CPU counts. The PDFs are the committed fixtures, or the ones named in
// FOLIVEX_BENCH_PDFS (paths joined by ':'); tools/bench_pdf_pages.py runs
// both sides over the Debian manuals and prints the ratios.
constexpr int32_t kRunPages = 120;  // at most, the first drawn before the clock

double process_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double children_cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

int32_t run_pages(const char* path) {
  FixedDoc doc;
  char err[kFixedErrorSize];
  if (!fixed_doc_load(&doc, path, err, sizeof err)) return 0;
  int32_t n = doc.page_count < kRunPages ? doc.page_count : kRunPages;
  fixed_doc_close(&doc);
  return n;
}

void set_page_counters(benchmark::State& state, double wall_s, double cpu_s, int32_t pages) {
  state.counters["pages"] = pages;
  state.counters["page_wall_ms"] = wall_s * 1000.0 / pages;
  state.counters["page_cpu_ms"] = cpu_s * 1000.0 / pages;
}

// split: how pages are drawn (pdf_render_set_split), the reader's way
// unless the bands are being weighed against it.
void BM_FixedRenderPdfNewPages(benchmark::State& state, const std::string& path, int32_t split) {
  pdf_render_set_split(split);
  FixedDoc doc;
  char err[kFixedErrorSize];
  if (!fixed_doc_load(&doc, path.c_str(), err, sizeof err)) {
    state.SkipWithError(err);
    return;
  }
  auto draw = [&](int32_t page) {
    int w = 0, h = 0;
    float scale = 0;
    uint8_t* pixels = fixed_render_bitmap(&doc, page, kBoxW, kBoxH, &w, &h, &scale);
    if (pixels) benchmark::DoNotOptimize(pixels[0]);
    std::free(pixels);
    return pixels != nullptr;
  };
  if (!draw(0)) {
    state.SkipWithError("page not drawn");
    fixed_doc_close(&doc);
    pdf_render_set_split(kPdfSplitNone);
    return;
  }
  int32_t page = 1;
  double cpu0 = process_cpu_seconds();
  auto wall0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (!draw(page++)) {
      state.SkipWithError("page not drawn");
      break;
    }
  }
  std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wall0;
  set_page_counters(state, wall.count(), process_cpu_seconds() - cpu0, page - 1);
  fixed_doc_close(&doc);
  pdf_render_set_split(kPdfSplitNone);
}

// One "mutool draw -c gray" at the same box over pages 1..last, its CPU
// (from the child's accounting) and its own total of the pages' times
// (load to drawn; no output is asked for, and we write none either).
bool mutool_run(const std::string& path, int32_t last, double* cpu_s, double* total_ms) {
  std::string command = "mutool draw -s t -c gray -w " + std::to_string(kBoxW) + " -h " + std::to_string(kBoxH) +
                        " '" + path + "' 1-" + std::to_string(last) + " 2>&1";
  double before = children_cpu_seconds();
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return false;
  char line[512];
  *total_ms = -1;
  while (std::fgets(line, sizeof line, pipe)) {
    int ms = 0, n = 0;
    if (std::sscanf(line, "total %dms (%*dms layout) / %d pages", &ms, &n) == 2 && n == last) *total_ms = ms;
  }
  bool ok = pclose(pipe) == 0 && *total_ms >= 0;
  *cpu_s = children_cpu_seconds() - before;
  return ok;
}

// MuPDF's own tool drawing the same run of pages in one process: the run
// over the first page alone is taken from the run over all of them, which
// leaves out the tool's start-up and its first page as ours are left out.
// One iteration is both runs. The tool's CPU is the page_cpu_ms counter:
// the CPU column is only this process waiting for it.
void BM_MutoolDrawNewPages(benchmark::State& state, const std::string& path) {
  int32_t n = run_pages(path.c_str());
  if (n < 2) {
    state.SkipWithError("fewer than two pages");
    return;
  }
  double cpu = 0, wall_ms = 0;
  for (auto _ : state) {
    double cpu_one, ms_one, cpu_all, ms_all;
    if (!mutool_run(path, 1, &cpu_one, &ms_one) || !mutool_run(path, n, &cpu_all, &ms_all)) {
      state.SkipWithError("mutool does not run");
      return;
    }
    state.SetIterationTime((ms_all - ms_one) / 1000.0 / (n - 1));
    cpu += cpu_all - cpu_one;
    wall_ms += ms_all - ms_one;
  }
  int32_t pages = static_cast<int32_t>(state.iterations()) * (n - 1);
  set_page_counters(state, wall_ms / 1000.0, cpu, pages);
}

std::vector<std::string> bench_pdfs() {
  std::vector<std::string> paths;
  if (const char* list = std::getenv("FOLIVEX_BENCH_PDFS"); list && *list) {
    std::string all = list;
    for (size_t at = 0; at <= all.size();) {
      size_t end = all.find(':', at);
      if (end == std::string::npos) end = all.size();
      if (end > at) paths.push_back(all.substr(at, end - at));
      at = end + 1;
    }
  } else {
    paths = {kRealPdf, kHundredPdf};
  }
  return paths;
}

int register_new_page_runs() {
  for (const std::string& path : bench_pdfs()) {
    std::string name = path.substr(path.rfind('/') + 1);
    int32_t n = run_pages(path.c_str());
    if (n < 2) continue;
    for (auto [kind, split] : {std::pair{"", kPdfSplitNone}, std::pair{"InBands", kPdfSplitChosen}})
      benchmark::RegisterBenchmark(("BM_FixedRenderPdfNewPages" + std::string(kind) + "/" + name).c_str(),
                                   BM_FixedRenderPdfNewPages, path, split)
          ->Iterations(n - 1)
          ->MeasureProcessCPUTime()
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_MutoolDrawNewPages/" + name).c_str(), BM_MutoolDrawNewPages, path)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
  return 0;
}
const int kNewPageRuns = register_new_page_runs();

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
