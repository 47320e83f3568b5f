// 16-bit PCM output through SDL's queued audio. The device converts to what
// the sound system wants; at most 64 KiB wait in the queue (the four 16 KiB
// buffers of a classic wave device), and a writer blocked for 3 s gives up.
// Audio engine thread only.
#include <SDL.h>

#include <cstdint>
#include <mutex>

#include "platform/services.h"

namespace {

constexpr Uint32 kQueueMaxBytes = 64 * 1024;
constexpr Uint32 kChunkBytes = 16 * 1024;
constexpr Uint32 kWaitStepMs = 10;
constexpr Uint32 kWaitLimitMs = 3000;

struct WaveOutput {
  SDL_AudioDeviceID device = 0;
  int bytes_per_frame = 0;
};

WaveOutput g_wave;

bool audio_subsystem_ready() {
  static std::mutex lock;
  std::lock_guard<std::mutex> hold(lock);
  if (SDL_WasInit(SDL_INIT_AUDIO)) return true;
  return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

}  // namespace

bool wave_output_open(int rate, int channels) {
  wave_output_close();
  if (rate <= 0 || channels < 1 || channels > 8) return false;
  if (!audio_subsystem_ready()) return false;
  SDL_AudioSpec want;
  SDL_zero(want);
  want.freq = rate;
  want.format = AUDIO_S16SYS;
  want.channels = (Uint8)channels;
  want.samples = 2048;
  want.callback = nullptr;  // queued audio
  SDL_AudioSpec have;
  SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device == 0) return false;
  g_wave.device = device;
  g_wave.bytes_per_frame = channels * 2;
  SDL_PauseAudioDevice(device, 0);
  return true;
}

int wave_output_write(const int16_t* pcm, int frames) {
  if (!g_wave.device) return 0;
  if (frames <= 0) return 1;
  if (!pcm) return 0;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(pcm);
  size_t total = (size_t)frames * (size_t)g_wave.bytes_per_frame;
  size_t done = 0;
  while (done < total) {
    Uint32 chunk = (Uint32)(total - done < kChunkBytes ? total - done : kChunkBytes);
    Uint32 waited = 0;
    while (SDL_GetQueuedAudioSize(g_wave.device) + chunk > kQueueMaxBytes) {
      if (waited >= kWaitLimitMs) return 0;
      SDL_Delay(kWaitStepMs);
      waited += kWaitStepMs;
    }
    if (SDL_QueueAudio(g_wave.device, bytes + done, chunk) != 0) return 0;
    done += chunk;
  }
  return 1;
}

void wave_output_close() {
  if (!g_wave.device) return;
  SDL_ClearQueuedAudio(g_wave.device);
  SDL_CloseAudioDevice(g_wave.device);
  g_wave.device = 0;
  g_wave.bytes_per_frame = 0;
}
