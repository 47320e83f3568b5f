// Command lines and resume-file texts from any bytes: a command is one of the
// known kinds with a finite number in range, a resume value is finite.
#include <cmath>
#include <cstdlib>
#include <string>

#include "audio/protocol.h"
#include "state/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  AudioCommand c = audio_command_parse(text.c_str());
  if (c.kind < kAudioCmdNone || c.kind > kAudioCmdTimer) std::abort();
  if ((c.kind == kAudioCmdSeek || c.kind == kAudioCmdSeekTo) && !std::isfinite(c.seconds)) std::abort();
  if (c.kind == kAudioCmdSpeed && (c.value < kSpeedMin || c.value > kSpeedMax)) std::abort();
  double seconds = 0;
  if (audio_resume_parse(text.c_str(), &seconds) && !std::isfinite(seconds)) std::abort();
  return 0;
}
