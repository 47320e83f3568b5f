// The state files' modules, for code written before they were split: new
// code includes the one it uses.
#pragma once
#include "app/start_files.h"
#include "state/settings.h"
#include "ui/font_choice.h"
#include "ui/read_lines.h"
#include "ui/ui_state.h"
