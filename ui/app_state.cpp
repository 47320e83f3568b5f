#include "ui/app_state.h"

static AppState g_app = {kScreenHome, false, kRefreshScreen, false, false, 0};

AppState& app_state() { return g_app; }
