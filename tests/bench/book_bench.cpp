// Opening books into the word stream, and the two stages it is made of.
#include <benchmark/benchmark.h>

#include <string>

#include "book/book.h"
#include "book/xml.h"
#include "book/zip.h"

namespace {

const std::string kPride = std::string(FOLIVEX_TEST_DIR) + "/fixtures/books/pride-and-prejudice.epub";

// The whole open: archive, package, every spine document into words, language.
void BM_OpenPrideAndPrejudice(benchmark::State& state) {
  book_set_error_echo(false);
  for (auto _ : state) {
    if (!book_open(kPride.c_str())) state.SkipWithError(book_last_error());
  }
  state.counters["words"] = double(book_word_count());
  book_close();
}
BENCHMARK(BM_OpenPrideAndPrejudice)->Unit(benchmark::kMillisecond);

// Loading the archive and inflating every entry.
void BM_ZipInflateAll(benchmark::State& state) {
  uint64_t bytes = 0;
  for (auto _ : state) {
    BookZip zip;
    book_zip_open(&zip, kPride.c_str());
    bytes = 0;
    for (const auto& entry : zip.index) bytes += book_zip_extract(zip, entry.first).size;
  }
  state.SetBytesProcessed(int64_t(bytes) * state.iterations());
}
BENCHMARK(BM_ZipInflateAll)->Unit(benchmark::kMillisecond);

// The tag scanner alone over the inflated text of every entry.
void BM_XmlScanAll(benchmark::State& state) {
  BookZip zip;
  book_zip_open(&zip, kPride.c_str());
  std::vector<ZipBytes> docs;
  uint64_t bytes = 0;
  for (const auto& entry : zip.index) {
    docs.push_back(book_zip_extract(zip, entry.first));
    bytes += docs.back().size;
  }
  for (auto _ : state) {
    uint64_t tags = 0;
    for (const ZipBytes& d : docs) {
      XmlScanner sc;
      xml_scanner_start(&sc, d.c_str(), d.size);
      while (xml_next_tag(&sc)) tags++;
    }
    benchmark::DoNotOptimize(tags);
  }
  state.SetBytesProcessed(int64_t(bytes) * state.iterations());
}
BENCHMARK(BM_XmlScanAll)->Unit(benchmark::kMillisecond);

}  // namespace
