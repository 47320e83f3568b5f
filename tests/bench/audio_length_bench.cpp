// What the player's first visit to a book costs to tell its length: the
// count that matches the decoder (a frame scan for MP3, a frame count for
// ADTS, the headers for the rest) over hour-long files, next to FFmpeg's
// probe of the same file; later visits read the kept length.
//   build/folivex_bench --benchmark_filter=AudioLength --benchmark_repetitions=3
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "audio/decoder.h"
#include "bench/audio_hour.h"
#include "platform/services.h"

namespace {

void BM_AudioLengthHour(benchmark::State& state) {
  const HourFile* f = nullptr;
  std::string path = hour_file_for(state, &f);
  if (path.empty()) return;
  double seconds = 0;
  for (auto _ : state) seconds = audio_probe_length(path.c_str());
  state.counters["length_s"] = seconds;
  auto start = std::chrono::steady_clock::now();
  state.counters["ffmpeg_probe_s"] = mf_probe_duration(path.c_str());
  state.counters["ffmpeg_probe_ms"] =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}
BENCHMARK(BM_AudioLengthHour)->DenseRange(0, 6)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
