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

namespace {

struct BenchFile {
  const char* name;
  AudioFormat format;
  const char* encode;  // ffmpeg output options
};

const BenchFile kFiles[] = {
    {"hour.mp3", kAudioFormatMp3, "-c:a libmp3lame -b:a 128k"},
    {"hour.flac", kAudioFormatFlac, "-c:a flac"},
    {"hour.ogg", kAudioFormatVorbis, "-c:a libvorbis -q:a 4"},
    {"hour.m4b", kAudioFormatMp4, "-c:a aac -b:a 128k"},
    {"hour.aac", kAudioFormatAac, "-c:a aac -b:a 128k -f adts"},
    {"hour.opus", kAudioFormatOpus, "-ar 48000 -c:a libopus -b:a 64k"},
    {"hour.wav", kAudioFormatWav, "-c:a pcm_s16le"},
};

std::string folder() {
  const char* env = std::getenv("FOLIVEX_BENCH_AUDIO");
  return env ? env : "/tmp/folivex-bench-audio";
}

// The hour of sound: speech-like noise bands under two tones, 44.1 kHz stereo.
std::string ensure(const BenchFile& f) {
  std::string dir = folder();
  std::string path = dir + "/" + f.name;
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && st.st_size > 0) return path;
  std::system(("mkdir -p '" + dir + "'").c_str());
  std::string command = "ffmpeg -v error -y -f lavfi -i 'anoisesrc=color=pink:amplitude=0.2:sample_rate=44100:duration=3600' "
                        "-f lavfi -i 'sine=frequency=220:sample_rate=44100:duration=3600' "
                        "-filter_complex '[0:a][1:a]amix=inputs=2,aformat=channel_layouts=stereo' " +
                        std::string(f.encode) + " '" + dir + "/part-" + f.name + "' && mv '" + dir + "/part-" + f.name + "' '" + path + "'";
  if (std::system(command.c_str()) != 0) return "";
  return path;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_AudioDecodeHour(benchmark::State& state) {
  const BenchFile& f = kFiles[state.range(0)];
  std::string path = ensure(f);
  if (path.empty()) {
    state.SkipWithError("cannot make the file");
    return;
  }
  state.SetLabel(f.name);
  const AudioDecoder& d = kAudioDecoders[f.format];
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
  const BenchFile& f = kFiles[state.range(0)];
  std::string path = ensure(f);
  if (path.empty()) {
    state.SkipWithError("cannot make the file");
    return;
  }
  state.SetLabel(f.name);
  const AudioDecoder& d = kAudioDecoders[f.format];
  for (auto _ : state) {
    StreamInfo info{};
    if (!d.open(path.c_str(), &info)) state.SkipWithError("open failed");
    d.close();
  }
}
BENCHMARK(BM_AudioOpenHour)->DenseRange(0, 6)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
