#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "book/book.h"
#include "reader/layout.h"
#include "reader/open.h"
#include "reader/saved_layout.h"
#include "support/temp_data_folder.h"

namespace {

const char kPride[] = FOLIVEX_TEST_DIR "/fixtures/books/pride-and-prejudice.epub";

void default_params() {
  layout().params.margin = 64;
  layout().params.line_spacing = 108;
  layout().params.left_align = 0;
  layout().params.font_size = 56;
}

void BM_PaginatePrideAndPrejudice(benchmark::State& state) {
  if (!book_open(kPride)) {
    state.SkipWithError(book_last_error());
    return;
  }
  default_params();
  layout_paginate(56);  // faces parsed, glyph caches warm, as after the first page drawn
  for (auto _ : state) benchmark::DoNotOptimize(layout_paginate(56));
  state.counters["words"] = static_cast<double>(book_word_count());
  state.counters["pages"] = static_cast<double>(layout().page_count);
  book_close();
}
BENCHMARK(BM_PaginatePrideAndPrejudice)->Unit(benchmark::kMillisecond);

// 2,000,000 words, the most a book may hold: Pride and Prejudice's words
// over and over, with its paragraphs, and a chapter every 5,000 words,
// paginated at the default settings (unless paginate is false). False with
// the book's error text.
bool open_two_million_words(bool paginate = true) {
  if (!book_open(kPride)) return false;
  std::vector<Word> source(book_words(), book_words() + book_word_count());
  std::vector<std::string> texts;
  for (const Word& w : source) texts.emplace_back(w.text);
  std::string language = book_language();
  book_close();
  for (uint64_t i = 0; i < kBookMaxWords; i++) {
    const Word& w = source[i % source.size()];
    uint32_t brk = i % 5000 == 0 ? kBreakChapter : w.break_before;
    uint32_t style = w.style == kWordImage ? kWordRegular : w.style;
    book_parse_state()->glue = w.no_space_before;
    const std::string& t = texts[i % source.size()];
    book_add_word(t.data(), t.size(), style, brk);
  }
  std::snprintf(book_meta()->language, kBookLanguageSize, "%s", language.c_str());
  default_params();
  if (paginate) layout_paginate(56);
  return true;
}

void BM_Paginate2MillionWords(benchmark::State& state) {
  if (!open_two_million_words()) {
    state.SkipWithError(book_last_error());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(layout_paginate(56));
  state.counters["words"] = static_cast<double>(book_word_count());
  state.counters["pages"] = static_cast<double>(layout().page_count);
  book_close();
}
BENCHMARK(BM_Paginate2MillionWords)->Unit(benchmark::kMillisecond);

// The first pagination of the 2,000,000-word book after it opened: its
// words sorted into kinds, each kind measured, each hyphenated once.
void BM_Paginate2MillionWordsFirstTime(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    bool opened = open_two_million_words(false);
    state.ResumeTiming();
    if (!opened) {
      state.SkipWithError(book_last_error());
      return;
    }
    benchmark::DoNotOptimize(layout_paginate(56));
  }
  state.counters["pages"] = static_cast<double>(layout().page_count);
  book_close();
}
BENCHMARK(BM_Paginate2MillionWordsFirstTime)->Unit(benchmark::kMillisecond)->Iterations(5);

// The page of each of 512 word offsets spread over the 2,000,000-word book,
// as a contents list of 512 rows asks for them.
void BM_PageOf512Offsets(benchmark::State& state) {
  if (!open_two_million_words()) {
    state.SkipWithError(book_last_error());
    return;
  }
  uint64_t offsets[512];
  for (uint64_t i = 0; i < 512; i++) offsets[i] = i * (kBookMaxWords / 512) + 17;
  for (auto _ : state) {
    uint64_t sum = 0;
    for (uint64_t w : offsets) sum += reader_page_of_offset(w);
    benchmark::DoNotOptimize(sum);
  }
  state.counters["pages"] = static_cast<double>(layout().page_count);
  book_close();
}
BENCHMARK(BM_PageOf512Offsets)->Unit(benchmark::kMicrosecond);

void BM_LoadSavedPrideAndPrejudice(benchmark::State& state) {
  TempDataFolder data;
  const char book[] = "/mnt/us/documents/pride.epub";
  std::filesystem::copy_file(kPride, data.host(book));
  if (!book_open(book)) {
    state.SkipWithError(book_last_error());
    return;
  }
  default_params();
  int64_t key = file_identity_key(book);
  layout_load(book, key);
  if (!layout_save(book, key)) {
    state.SkipWithError("the saved pagination was not written");
    return;
  }
  for (auto _ : state) {
    layout_load(book, key);
    if (layout().dirty) state.SkipWithError("the saved pagination was not used");
  }
  state.counters["lines"] = static_cast<double>(layout().line_count);
  book_close();
}
BENCHMARK(BM_LoadSavedPrideAndPrejudice)->Unit(benchmark::kMillisecond);

}  // namespace
