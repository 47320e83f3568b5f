// Decoding hour-long files to their end through the decoder table, as a
// multiple of real time, next to ffmpeg decoding the same file on one
// thread; and opening them. The files are made once (ffmpeg, a few minutes)
// in $FOLIVEX_BENCH_AUDIO, else /tmp/folivex-bench-audio, and kept there.
//   build/folivex_bench --benchmark_filter=Audio --benchmark_repetitions=3
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "audio/decoder.h"
#include "audio/engine.h"
#include "bench/audio_hour.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_AudioDecodeHour(benchmark::State& state) {
  const HourFile* f = nullptr;
  std::string path = hour_file_for(state, &f);
  if (path.empty()) return;
  const AudioDecoder& d = kAudioDecoders[f->format];
  std::vector<int16_t> pcm(4096 * 2);
  audio_keep_running = 1;
  double duration = 0, decoded = 0;
  for (auto _ : state) {
    StreamInfo info{};
    if (!d.open(path.c_str(), &info)) {
      state.SkipWithError("open failed");
      break;
    }
    duration = info.duration_s;
    uint64_t frames = 0;
    while (uint64_t n = d.read(pcm.data(), 4096, 2)) frames += n;
    decoded = (double)frames / info.sample_rate;
    d.close();
  }
  state.counters["x_realtime"] = benchmark::Counter(decoded * (double)state.iterations(), benchmark::Counter::kIsRate);
  state.counters["duration_s"] = duration;
  // ffmpeg on one thread over the same file, once per run.
  auto start = std::chrono::steady_clock::now();
  std::system(("ffmpeg -v error -threads 1 -i '" + path + "' -f null - 2>/dev/null").c_str());
  state.counters["ffmpeg_x_realtime"] = decoded / seconds_since(start);
}
BENCHMARK(BM_AudioDecodeHour)->DenseRange(0, 6)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_AudioOpenHour(benchmark::State& state) {
  const HourFile* f = nullptr;
  std::string path = hour_file_for(state, &f);
  if (path.empty()) return;
  const AudioDecoder& d = kAudioDecoders[f->format];
  for (auto _ : state) {
    StreamInfo info{};
    if (!d.open(path.c_str(), &info)) state.SkipWithError("open failed");
    d.close();
  }
}
BENCHMARK(BM_AudioOpenHour)->DenseRange(0, 6)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
