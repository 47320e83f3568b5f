// Decoding hour-long files to their end through the decoder table, as a
// multiple of real time, next to ffmpeg decoding the same file on one
// thread; and opening them. The files are made once (ffmpeg, a few minutes)
// in $FOLIVEX_BENCH_AUDIO, else /tmp/folivex-bench-audio, and kept there.
//   build/folivex_bench --benchmark_filter=Audio --benchmark_repetitions=3
#include <benchmark/benchmark.h>

#include <algorithm>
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

// A copy of the hour file with its middle third overwritten by fixed
// pseudo-random bytes, made once beside it; empty when it cannot be made.
std::string damaged_copy(const std::string& path) {
  std::string copy = path.substr(0, path.rfind('/') + 1) + "damaged-" + path.substr(path.rfind('/') + 1);
  struct stat st;
  if (stat(copy.c_str(), &st) == 0 && st.st_size > 0) return copy;
  if (std::system(("cp '" + path + "' '" + copy + ".part'").c_str()) != 0) return "";
  FILE* f = std::fopen((copy + ".part").c_str(), "r+b");
  if (!f || stat(path.c_str(), &st) != 0) {
    if (f) std::fclose(f);
    return "";
  }
  long from = (long)(st.st_size / 3), to = (long)(st.st_size * 2 / 3);
  std::fseek(f, from, SEEK_SET);
  uint32_t x = 47;
  std::vector<unsigned char> block(1 << 16);
  for (long at = from; at < to; at += (long)block.size()) {
    size_t n = std::min<size_t>(block.size(), (size_t)(to - at));
    for (size_t i = 0; i < n; i++) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      block[i] = (unsigned char)x;
    }
    std::fwrite(block.data(), 1, n, f);
  }
  std::fclose(f);
  return std::rename((copy + ".part").c_str(), copy.c_str()) == 0 ? copy : "";
}

// The same hours with their middle third damaged: decoding skips the damage
// at about the pace of a whole file (the damaged third plays as silence).
void BM_AudioDecodeDamagedHour(benchmark::State& state) {
  const HourFile* f = nullptr;
  std::string path = hour_file_for(state, &f);
  if (path.empty()) return;
  path = damaged_copy(path);
  if (path.empty()) {
    state.SkipWithError("cannot make the damaged copy");
    return;
  }
  const AudioDecoder& d = kAudioDecoders[f->format];
  std::vector<int16_t> pcm(4096 * 2);
  audio_keep_running = 1;
  double decoded = 0;
  for (auto _ : state) {
    StreamInfo info{};
    if (!d.open(path.c_str(), &info)) {
      state.SkipWithError("open failed");
      break;
    }
    uint64_t frames = 0;
    while (uint64_t n = d.read(pcm.data(), 4096, 2)) frames += n;
    decoded = (double)frames / info.sample_rate;
    state.counters["duration_s"] = info.duration_s;
    d.close();
  }
  state.counters["x_realtime"] = benchmark::Counter(decoded * (double)state.iterations(), benchmark::Counter::kIsRate);
  state.counters["played_s"] = decoded;
}
BENCHMARK(BM_AudioDecodeDamagedHour)->DenseRange(0, 5)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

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
