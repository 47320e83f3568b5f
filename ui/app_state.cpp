#include "ui/app_state.h"

static AppState g_app = {kScreenHome, false, 4, false, false, 0};

AppState& app_state() { return g_app; }
