// The audio engine. See engine.h.
#include "audio/engine.h"

std::atomic<int> audio_keep_running{0};
std::atomic<int> audio_engine_running{0};

void audio_engine_file_opened(const char* device_path, const StreamInfo& info) {
  (void)device_path;
  (void)info;
}
