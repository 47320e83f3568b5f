// The book core's per-book lookups that run while the user waits: phrase
// search through a whole novel, building its contents list, the heading-run
// fallback, and sizing image words.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "book/book.h"
#include "book/contents.h"
#include "book/images.h"
#include "book/search.h"

namespace {

std::string book_path(const char* name) { return std::string(FOLIVEX_TEST_DIR) + "/fixtures/books/" + name; }

void BM_SearchPhrasePride(benchmark::State& state) {
  if (!book_open(book_path("pride-and-prejudice.epub").c_str())) {
    state.SkipWithError("book did not open");
    return;
  }
  std::vector<uint64_t> hits(500);
  uint32_t n = 0;
  for (auto _ : state) {
    n = book_search_words("said Mr. Darcy", hits.data(), uint32_t(hits.size()));
    benchmark::DoNotOptimize(n);
  }
  state.counters["hits"] = n;
  state.counters["words"] = double(book_word_count());
}
BENCHMARK(BM_SearchPhrasePride)->Unit(benchmark::kMillisecond);

void BM_ContentsPride(benchmark::State& state) {
  if (!book_open(book_path("pride-and-prejudice.epub").c_str())) {
    state.SkipWithError("book did not open");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(book_toc_build());
  state.counters["rows"] = contents_count();
}
BENCHMARK(BM_ContentsPride)->Unit(benchmark::kMicrosecond);

void BM_HeadingRunsPride(benchmark::State& state) {
  if (!book_open(book_path("pride-and-prejudice.epub").c_str())) {
    state.SkipWithError("book did not open");
    return;
  }
  for (auto _ : state) contents_from_headings();
  state.counters["rows"] = contents_count();
}
BENCHMARK(BM_HeadingRunsPride)->Unit(benchmark::kMicrosecond);

// Every image word of the image fixture (each header kind, lying and cut
// headers among them), sized from a fresh cache.
void BM_ImageSizes(benchmark::State& state) {
  if (!book_open((std::string(FOLIVEX_TEST_DIR) + "/fixtures/images/images.epub").c_str())) {
    state.SkipWithError("book did not open");
    return;
  }
  std::vector<uint64_t> images;
  for (uint64_t i = 0; i < book_word_count(); ++i)
    if (book_words()[i].style == kWordImage) images.push_back(i);
  for (auto _ : state) {
    book_image_cache_free();
    int32_t w = 0, h = 0;
    for (uint64_t i : images) benchmark::DoNotOptimize(image_word_size(i, &w, &h));
  }
  state.counters["images"] = double(images.size());
}
BENCHMARK(BM_ImageSizes)->Unit(benchmark::kMicrosecond);

}  // namespace
