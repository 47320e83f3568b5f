// fvaudio-tool: the audio engine without the program, for shell tests and
// benchmarks. Uses VINK_DATA (or the usual data folder) for "/mnt/us", and
// AUDIO_NULL / AUDIO_RAW for the output.
//   fvaudio-tool play DEVPATH [--start S] [--speed P] [--timer S] [--next]
//       runs the engine until the file (or folder) ends; SIGINT stops it.
//   fvaudio-tool send LINE
//       writes one command for a running engine.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "audio/engine.h"
#include "audio/protocol.h"
#include "platform/data_folder.h"
#include "platform/paths.h"

namespace {

void on_interrupt(int) { audio_keep_running = 0; }

int usage() {
  std::fprintf(stderr,
               "usage: fvaudio-tool play DEVPATH [--start S] [--speed P] [--timer S] [--next]\n"
               "       fvaudio-tool send LINE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  char data[kDataFolderMax + 1];
  if (!platform_data_folder(data, sizeof data)) {
    std::fprintf(stderr, "fvaudio-tool: no data folder\n");
    return 1;
  }
  std::string tmp = std::string(data) + "/tmp";
  fs_set_roots(data, tmp.c_str());
  fs_mkdir("/mnt/us/fv", 0755);
  fs_mkdir(AUDIO_STATE_DIR, 0755);
  fs_mkdir("/tmp", 0755);
  if (std::strcmp(argv[1], "send") == 0) {
    audio_cmd_send(argv[2]);
    return 0;
  }
  if (std::strcmp(argv[1], "play") != 0) return usage();
  double start = -1;
  int speed = 100;
  long timer = 0;
  bool next = false;
  for (int i = 3; i < argc; i++) {
    std::string a = argv[i];
    bool has_value = i + 1 < argc;
    if (a == "--start" && has_value) {
      start = std::atof(argv[++i]);
    } else if (a == "--speed" && has_value) {
      speed = std::atoi(argv[++i]);
    } else if (a == "--timer" && has_value) {
      timer = std::atol(argv[++i]);
    } else if (a == "--next") {
      next = true;
    } else {
      return usage();
    }
  }
  // The flag first: a signal that arrives between the two must not be undone.
  audio_keep_running = 1;
  struct sigaction sa {};
  sa.sa_handler = on_interrupt;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  int ok = audio_engine_run(argv[2], speed, start, timer > 0 ? (uint32_t)timer : 0, next);
  return ok ? 0 : 1;
}
