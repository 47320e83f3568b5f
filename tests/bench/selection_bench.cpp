// Selection, search and export: a whole-book search of Pride and Prejudice
// with its result rows (beside grep counting the phrase in the book's text),
// hundred.pdf through the chunked search from a fresh open (beside MuPDF's
// own tool searching it), a selection redraw, and the clippings export of a
// full notes table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/bench_reader.h"
#include "book/book.h"
#include "book/fixed.h"
#include "book/notes.h"
#include "display/framebuffer.h"
#include "reader/clippings.h"
#include "reader/layout.h"
#include "reader/open.h"
#include "reader/search.h"
#include "reader/selection.h"
#include "ui/ui_state.h"

namespace {

const char kHundred[] = FOLIVEX_TEST_DIR "/fixtures/pdf/hundred.pdf";

void BM_SearchPrideWithRows(benchmark::State& state) {
  BenchReader reader;
  if (!reader.open()) {
    state.SkipWithError(book_last_error());
    return;
  }
  SearchResults results;
  for (auto _ : state) search_collect("said Mr. Darcy", &results);
  state.counters["hits"] = static_cast<double>(results.rows.size());
}
BENCHMARK(BM_SearchPrideWithRows)->Unit(benchmark::kMillisecond);

// The first search of a freshly opened book, which also folds its text once.
void BM_SearchPrideFirstSearch(benchmark::State& state) {
  BenchReader reader;
  SearchResults results;
  for (auto _ : state) {
    state.PauseTiming();
    bool opened = reader.open();
    state.ResumeTiming();
    if (!opened) {
      state.SkipWithError(book_last_error());
      return;
    }
    search_collect("said Mr. Darcy", &results);
  }
  state.counters["hits"] = static_cast<double>(results.rows.size());
}
BENCHMARK(BM_SearchPrideFirstSearch)->Unit(benchmark::kMillisecond);

// grep -c -i -F over the book's words written out as text, the process's
// start included.
void BM_GrepPride(benchmark::State& state) {
  TempDataFolder data;
  if (!book_open(kBenchPride)) {
    state.SkipWithError(book_last_error());
    return;
  }
  std::string text_path = data.root() + "/pride.txt";
  {
    std::ofstream out(text_path);
    const Word* words = book_words();
    for (uint64_t i = 0; i < book_word_count(); i++) {
      out << (words[i].break_before ? "\n" : " ") << (words[i].style == kWordImage ? "" : words[i].text);
    }
  }
  std::string command = "grep -c -i -F 'said Mr. Darcy' '" + text_path + "' >/dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) == -1) state.SkipWithError("grep did not run");
  }
}
BENCHMARK(BM_GrepPride)->Unit(benchmark::kMillisecond);

// A fresh open of hundred.pdf each time (no page text known yet), then the
// chunked search for "lighthouse".
void BM_SearchHundredPdfCold(benchmark::State& state) {
  BenchReader reader;
  PdfPageHits pages[kSearchHitsMax];
  uint32_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    bool opened = reader.open(kHundred);
    state.ResumeTiming();
    if (!opened) {
      state.SkipWithError(book_last_error());
      return;
    }
    n = search_pdf_pages("lighthouse", pages, kSearchHitsMax);
  }
  state.counters["hits"] = n;
}
BENCHMARK(BM_SearchHundredPdfCold)->Unit(benchmark::kMillisecond);

// MuPDF's command-line tool searching every page of the same file.
void BM_MutoolSearchHundred(benchmark::State& state) {
  TempDataFolder data;
  std::string script = data.root() + "/search.js";
  std::ofstream(script) << "var doc = new Document(scriptArgs[0]);\n"
                           "var n = doc.countPages(), hits = 0;\n"
                           "for (var i = 0; i < n; i++) hits += doc.loadPage(i).search('lighthouse').length;\n"
                           "print(hits);\n";
  std::string command = "mutool run '" + script + "' '" + kHundred + "' >/dev/null 2>&1";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("mutool run failed");
      return;
    }
  }
}
BENCHMARK(BM_MutoolSearchHundred)->Unit(benchmark::kMillisecond);

// One redraw of a selection of ten words on page 100: page, band, handles, box.
void BM_SelectionRedraw(benchmark::State& state) {
  BenchReader reader;
  if (!reader.open()) {
    state.SkipWithError(book_last_error());
    return;
  }
  reader_state().current_page = 99;
  uint64_t lo = reader_page_first_word(99) + 5;
  for (auto _ : state) benchmark::DoNotOptimize(selection_draw_words(lo, lo + 9, 700));
}
BENCHMARK(BM_SelectionRedraw)->Unit(benchmark::kMillisecond);

// The export text of 512 highlights (with notes) and 128 bookmarks, before
// the file is written.
void BM_ClippingsFullTable(benchmark::State& state) {
  BenchReader reader;
  if (!reader.open()) {
    state.SkipWithError(book_last_error());
    return;
  }
  for (uint64_t i = 0; i < kHighlightsMax; i++) highlight_add(i * 200, i * 200 + 12, i % 2 ? "a note on it" : "");
  for (uint64_t i = 0; i < kBookmarksMax; i++) bookmark_add(i * 900, "Bookmark", kBookmarkWord);
  std::string out;
  for (auto _ : state) {
    if (!clippings_build(&out)) state.SkipWithError("the export did not fit");
  }
  state.counters["bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_ClippingsFullTable)->Unit(benchmark::kMillisecond);

}  // namespace
