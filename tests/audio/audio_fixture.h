// Shared by the audio tests: the fixture folder, ffmpeg's decode of a file as
// the reference, and our decode of it through the decoder table.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "audio/decoder.h"
#include "audio/engine.h"
#include "platform/paths.h"
#include "support/run_command.h"
#include "support/temp_data_folder.h"

inline const std::string kAudioDir = std::string(FOLIVEX_TEST_DIR) + "/fixtures/audio/";

// ffmpeg's 16-bit interleaved decode (input_options go before -i, e.g.
// "-c:a libopus"; filter after it). Fails the test when ffmpeg gives nothing.
inline std::vector<int16_t> ffmpeg_pcm(const std::string& path, int channels, const std::string& input_options = "",
                                       const std::string& filter = "") {
  std::string command = "ffmpeg -v error " + input_options + " -i '" + path + "' -map 0:a:0 " + filter +
                        " -f s16le -ac " + std::to_string(channels) + " - 2>/dev/null";
  std::vector<int16_t> out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    ADD_FAILURE() << "cannot run ffmpeg";
    return out;
  }
  int16_t buffer[4096];
  while (size_t n = fread(buffer, sizeof(int16_t), 4096, pipe)) out.insert(out.end(), buffer, buffer + n);
  pclose(pipe);
  EXPECT_FALSE(out.empty()) << "ffmpeg decoded nothing of " << path << " (is ffmpeg installed?)";
  return out;
}

// Polls until done() or ms have passed (the engine runs on real time).
template <typename F>
bool wait_until(F done, int ms = 8000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

// A host file path as audio_open_file takes it: one under the host's /tmp
// is escaped so the device-path mapping leaves it alone.
inline std::string unmapped(const std::string& host_path) {
  char buffer[4400];
  const char* p = fs_host_path(host_path.c_str(), buffer, sizeof buffer);
  return p ? p : "";
}

// Reads the open stream to its end in chunks of `chunk` frames.
inline std::vector<int16_t> read_to_end(uint32_t channels, uint64_t chunk = 4096, size_t limit_frames = 1u << 26) {
  std::vector<int16_t> out;
  std::vector<int16_t> buffer(chunk * channels);
  const AudioDecoder* d = audio_decoder();
  while (d) {
    uint64_t got = d->read(buffer.data(), chunk, channels);
    EXPECT_LE(got, chunk);
    if (got == 0 || out.size() / channels > limit_frames) break;
    out.insert(out.end(), buffer.begin(), buffer.begin() + (ptrdiff_t)(got * channels));
  }
  return out;
}

// A data folder for audio_open_file (it writes "audio.chapters"), the null
// sink it picks for the engine, and the engine flag set, as the Opus read
// expects inside a running engine.
class AudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("AUDIO_NULL", "1", 1);
    unsetenv("AUDIO_RAW");
    audio_keep_running = 1;
  }
  void TearDown() override {
    audio_close_file();
    audio_keep_running = 0;
    unsetenv("AUDIO_NULL");
  }
  TempDataFolder data_;
};

// For tests that start engines: none runs when the test begins, and the one
// it started is stopped at its end.
class AudioEngineTest : public AudioTest {
 protected:
  void SetUp() override {
    AudioTest::SetUp();
    audio_keep_running = 0;
  }
  void TearDown() override {
    audio_engine_stop();
    unsetenv("AUDIO_RAW");
    AudioTest::TearDown();
  }
};
