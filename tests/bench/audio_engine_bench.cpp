// The engine's costs: time stretching at 150 % as a share of one core next
// to sox's tempo effect, the time from an engine start (resuming an hour-long
// file at 30 min) to its first chunk at the sink, and from a stop request to
// the thread's end.
//   build/folivex_bench --benchmark_filter='Stretch|Engine' --benchmark_repetitions=3
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "audio/engine.h"
#include "audio/protocol.h"
#include "audio/stretch.h"
#include "bench/audio_hour.h"
#include "platform/paths.h"
#include "support/temp_data_folder.h"

namespace {

constexpr int kRate = 44100;
constexpr int kSeconds = 60;

void discard(const int16_t*, uint64_t) {}

double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A minute of tone and noise, 44.1 kHz stereo.
std::vector<int16_t> minute() {
  std::vector<int16_t> pcm((size_t)kRate * kSeconds * 2);
  uint32_t noise = 1;
  for (size_t i = 0; i < pcm.size() / 2; i++) {
    noise = noise * 1664525u + 1013904223u;
    int v = (int)(8000 * std::sin(2 * M_PI * 220 * (double)i / kRate)) + (int)(noise >> 20) - 2048;
    pcm[2 * i] = pcm[2 * i + 1] = (int16_t)v;
  }
  return pcm;
}

void BM_StretchCost150(benchmark::State& state) {
  std::vector<int16_t> pcm = minute();
  audio_stretch_window_fill();
  double busy = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    audio_stretch_reset();
    for (size_t at = 0; at < pcm.size() / 2; at += kAudioChunkFrames) {
      size_t n = std::min<size_t>(kAudioChunkFrames, pcm.size() / 2 - at);
      audio_stretch_feed(pcm.data() + at * 2, n, 2, 150, discard);
    }
    busy += since(start);
  }
  audio_stretch_release();
  // A minute plays for 40 s at 150 %.
  state.counters["core_pct"] = 100.0 * busy / (double)state.iterations() / (kSeconds / 1.5);
  // sox over the same minute, once per run.
  std::string wav = hour_folder() + "/minute.wav";
  std::string make = "mkdir -p '" + hour_folder() + "' && sox -n -r 44100 -b 16 -c 2 '" + wav +
                     "' synth 60 sine 220 whitenoise vol 0.3 2>/dev/null";
  if (std::system(make.c_str()) == 0) {
    auto start = std::chrono::steady_clock::now();
    std::system(("sox '" + wav + "' -n tempo -s 1.5 2>/dev/null").c_str());
    state.counters["sox_core_pct"] = 100.0 * since(start) / (kSeconds / 1.5);
  }
}
BENCHMARK(BM_StretchCost150)->Unit(benchmark::kMillisecond)->UseRealTime();

// An engine over a device path for a host file under /tmp.
std::string device_path(const std::string& host) {
  char buffer[4400];
  const char* p = fs_host_path(host.c_str(), buffer, sizeof buffer);
  return p ? p : "";
}

void BM_EngineStartToFirstChunk(benchmark::State& state) {
  std::string host = hour_file_for(state);
  if (host.empty()) return;
  TempDataFolder data;
  setenv("AUDIO_NULL", "1", 1);
  std::string path = device_path(host);
  char pos[512];
  audio_resume_path(pos, sizeof pos, path.c_str());
  for (auto _ : state) {
    data.write(pos, "1800.0\n");
    uint64_t before = audio_engine_frames_out();
    auto start = std::chrono::steady_clock::now();
    audio_engine_start(path.c_str(), 100, -1, 0, false);
    while (audio_engine_frames_out() == before && audio_engine_running) std::this_thread::yield();
    state.SetIterationTime(since(start));
    audio_engine_stop();
  }
}
BENCHMARK(BM_EngineStartToFirstChunk)->DenseRange(0, 6)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// Stop request to the thread's end, on the null sink (0) and on the wave
// output through SDL's dummy driver (1).
void BM_EngineStop(benchmark::State& state) {
  std::string host = hour_file(kHourFiles[6]);
  TempDataFolder data;
  bool wave = state.range(0) == 1;
  if (wave) {
    unsetenv("AUDIO_NULL");
    setenv("SDL_AUDIODRIVER", "dummy", 1);
  } else {
    setenv("AUDIO_NULL", "1", 1);
  }
  state.SetLabel(wave ? "wave output" : "null sink");
  std::string path = device_path(host);
  for (auto _ : state) {
    uint64_t before = audio_engine_frames_out();
    audio_engine_start(path.c_str(), 100, 600, 0, false);
    while (audio_engine_frames_out() < before + 3 * kAudioChunkFrames && audio_engine_running) std::this_thread::yield();
    auto start = std::chrono::steady_clock::now();
    audio_engine_stop();
    state.SetIterationTime(since(start));
  }
  unsetenv("AUDIO_NULL");
}
BENCHMARK(BM_EngineStop)->Arg(0)->Arg(1)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
