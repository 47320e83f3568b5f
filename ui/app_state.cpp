#include "ui/app_state.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

static AppState g_app = {kScreenHome, false, kRefreshScreen, false, false, 0};
static bool (*g_exit_hook)() = nullptr;

AppState& app_state() { return g_app; }

void app_set_exit_hook(bool (*hook)()) { g_exit_hook = hook; }

void app_exit(int code) {
  bool stopped = !g_exit_hook || g_exit_hook();
  std::fflush(stdout);
  std::fflush(stderr);
  // Something that did not stop still runs on the objects that exit would
  // destroy under it: leave without running destructors.
  if (!stopped) _exit(code);
  std::exit(code);
}
