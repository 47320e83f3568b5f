// The end of the program, which only the application can do: it stops the
// audio engine first.
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "audio/engine.h"
#include "ui/app_state.h"

namespace {
constexpr int kExitAudioWaitMs = 1500;
}  // namespace

void app_exit(int code) {
  // The place in an audiobook is saved by the engine as it stops; this must
  // fit inside the window's 2 s close grace.
  bool stopped = audio_engine_stop_within(kExitAudioWaitMs);
  std::fflush(stdout);
  std::fflush(stderr);
  // An engine that did not stop still runs on the objects that exit would
  // destroy under it: leave without running destructors.
  if (!stopped) _exit(code);
  std::exit(code);
}
