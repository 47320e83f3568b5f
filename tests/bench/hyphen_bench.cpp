#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "reader/hyphen.h"

namespace {

// 64,000 words: the dictionary's words repeated, or made-up ones without it.
std::vector<std::string> bench_words() {
  std::vector<std::string> words;
  std::ifstream in("/usr/share/dict/american-english");
  std::string w;
  while (std::getline(in, w)) {
    if (w.size() >= 5) words.push_back(w);
  }
  if (words.empty()) {
    for (int i = 0; i < 1000; i++) words.push_back("hyphenation" + std::string(i % 7, 'e') + "ally");
  }
  std::vector<std::string> out;
  for (size_t i = 0; out.size() < 64000; i += 7) out.push_back(words[i % words.size()]);
  return out;
}

void BM_Hyphenate64000Words(benchmark::State& state) {
  std::vector<std::string> words = bench_words();
  hyph_load_patterns(nullptr);
  hyph_load_patterns("en");
  uint32_t points[kHyphLayoutPoints];
  for (auto _ : state) {
    int total = 0;
    for (const std::string& w : words) total += hyph_break_points(w.c_str(), points, kHyphLayoutPoints);
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_Hyphenate64000Words)->Unit(benchmark::kMillisecond);

void BM_LoadEnglishPatterns(benchmark::State& state) {
  for (auto _ : state) {
    hyph_load_patterns(nullptr);
    benchmark::DoNotOptimize(hyph_load_patterns("en"));
  }
}
BENCHMARK(BM_LoadEnglishPatterns)->Unit(benchmark::kMillisecond);

}  // namespace
