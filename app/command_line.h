// The command line as a person types it: "--help" and "--version" answer and
// end before anything starts (no data folder, no window); an option nobody
// knows is a usage error; a lone book path means "--open" it. The modes
// themselves (--render, --screen, ...) are app_main's.
#pragma once

// Exit codes of the answers.
constexpr int kCommandLineAnswered = 0;
constexpr int kCommandLineUsageError = 2;

// app_command_line_check, which the host calls before start-up.
#include "platform/app_entry.h"

// The usage and help text, ending in a new line.
const char* app_usage();
