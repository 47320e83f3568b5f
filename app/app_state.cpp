#include "app/app_state.h"

#include <cstdio>
#include <cstdlib>

static AppState g_app = {kScreenHome, false, 4, false, false, 0};

AppState& app_state() { return g_app; }

void app_exit(int code) {
  std::fflush(stderr);
  std::exit(code);
}
