// Converting a whole frame to 32-bit colour, as every present does.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "platform/platform.h"

static void BM_ConvertFrame(benchmark::State& state) {
  const int w = 1072, h = 1448;
  std::vector<uint8_t> grey((size_t)w * h), classes((size_t)w * h), out((size_t)w * h * 4);
  for (size_t i = 0; i < grey.size(); i++) {
    grey[i] = (uint8_t)(i * 37 >> 3);
    classes[i] = (uint8_t)((i / 4096) % 3);  // runs of each class, as screens have
  }
  bool dark = state.range(0) != 0;
  for (auto _ : state) {
    platform_convert_frame(grey.data(), classes.data(), w, h, dark, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)w * h);
}
BENCHMARK(BM_ConvertFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
