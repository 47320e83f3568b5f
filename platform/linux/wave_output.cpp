// 16-bit PCM output through SDL's queued audio. The device converts to what
// the sound system wants. The engine counts positions in decoded frames, so
// what waits in the queue is heard late and skipped at a stop: at most the
// smaller of 64 KiB and about 200 ms of sound is queued, handed over in
// pieces of at most half that, and a writer blocked for 3 s gives up. The
// device buffer is the power of two of frames nearest 40 ms. Audio engine
// thread only.
#include "platform/linux/sdl_api.h"

#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "platform/services.h"

namespace {

constexpr Uint32 kQueueMaxBytes = 64 * 1024;
constexpr int kQueueMaxMs = 200;
constexpr int kDeviceBufferMs = 40;
constexpr Uint32 kWaitStepMs = 10;
constexpr Uint32 kWaitLimitMs = 3000;

struct WaveOutput {
  SDL_AudioDeviceID device = 0;
  int bytes_per_frame = 0;
  Uint32 queue_max = 0;  // bytes
  Uint32 piece = 0;      // bytes
  Uint32 buffer_ms = 0;  // the device buffer's length
};

WaveOutput g_wave;

bool audio_subsystem_ready() {
  static std::mutex lock;
  std::lock_guard<std::mutex> hold(lock);
  if (!sdl_ready()) return false;
  if (g_sdl.WasInit(SDL_INIT_AUDIO)) return true;
  return g_sdl.InitSubSystem(SDL_INIT_AUDIO) == 0;
}

}  // namespace

bool wave_output_open(int rate, int channels) {
  wave_output_close();
  if (rate <= 0 || channels < 1 || channels > 8) return false;
  if (!audio_subsystem_ready()) return false;
  SDL_AudioSpec want{};
  want.freq = rate;
  want.format = AUDIO_S16SYS;
  want.channels = (Uint8)channels;
  // The power of two of frames nearest 40 ms (2048 at 44.1 kHz).
  int target = rate * kDeviceBufferMs / 1000;
  Uint16 frames = 64;
  while (frames < 32768 && std::abs(frames * 2 - target) < std::abs(frames - target)) frames = (Uint16)(frames * 2);
  want.samples = frames;
  want.callback = nullptr;  // queued audio
  SDL_AudioSpec have;
  SDL_AudioDeviceID device = g_sdl.OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device == 0) return false;
  g_wave.device = device;
  g_wave.bytes_per_frame = channels * 2;
  g_wave.buffer_ms = have.freq > 0 ? (Uint32)((uint64_t)have.samples * 1000 / (Uint32)have.freq) + 1 : kDeviceBufferMs;
  Uint32 frame = (Uint32)g_wave.bytes_per_frame;
  uint64_t by_time = (uint64_t)rate * frame * kQueueMaxMs / 1000;
  Uint32 bound = (Uint32)(by_time < kQueueMaxBytes ? by_time : kQueueMaxBytes);
  g_wave.queue_max = bound / frame * frame;
  g_wave.piece = g_wave.queue_max / 2 / frame * frame;
  if (g_wave.piece < frame) g_wave.piece = frame;
  if (g_wave.queue_max < g_wave.piece) g_wave.queue_max = g_wave.piece;
  g_sdl.PauseAudioDevice(device, 0);
  return true;
}

int wave_output_write(const int16_t* pcm, int frames) { return wave_output_write_while(pcm, frames, nullptr); }

int wave_output_write_while(const int16_t* pcm, int frames, const std::atomic<int>* go) {
  if (!g_wave.device) return 0;
  if (frames <= 0) return 1;
  if (!pcm) return 0;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(pcm);
  size_t total = (size_t)frames * (size_t)g_wave.bytes_per_frame;
  size_t done = 0;
  while (done < total) {
    Uint32 chunk = (Uint32)(total - done < g_wave.piece ? total - done : g_wave.piece);
    Uint32 waited = 0;
    while (g_sdl.GetQueuedAudioSize(g_wave.device) + chunk > g_wave.queue_max) {
      if (go && !go->load()) return 1;
      if (waited >= kWaitLimitMs) return 0;
      g_sdl.Delay(kWaitStepMs);
      waited += kWaitStepMs;
    }
    if (g_sdl.QueueAudio(g_wave.device, bytes + done, chunk) != 0) return 0;
    done += chunk;
  }
  return 1;
}

void wave_output_drain(const std::atomic<int>* go) {
  if (!g_wave.device) return;
  Uint32 waited = 0;
  while (g_sdl.GetQueuedAudioSize(g_wave.device) > 0 && waited < kWaitLimitMs) {
    if (go && !go->load()) return;
    g_sdl.Delay(kWaitStepMs);
    waited += kWaitStepMs;
  }
  // The queue is empty once the device took its last buffer: that buffer
  // still has to sound.
  for (Uint32 gone = 0; gone < g_wave.buffer_ms + kWaitStepMs; gone += kWaitStepMs) {
    if (go && !go->load()) return;
    g_sdl.Delay(kWaitStepMs);
  }
}

void wave_output_close() {
  if (!g_wave.device) return;
  g_sdl.ClearQueuedAudio(g_wave.device);
  g_sdl.CloseAudioDevice(g_wave.device);
  g_wave.device = 0;
  g_wave.bytes_per_frame = 0;
  g_wave.queue_max = g_wave.piece = 0;
  g_wave.buffer_ms = 0;
}

int wave_output_queue_limit() { return (int)g_wave.queue_max; }
int wave_output_queued() { return g_wave.device ? (int)g_sdl.GetQueuedAudioSize(g_wave.device) : 0; }
