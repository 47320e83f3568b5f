// The command line as a person types it: "--help" and "--version" answer and
// end before anything starts (no data folder, no window); an option nobody
// knows is a usage error; a lone book path means "--open" it. The modes
// themselves (--render, --screen, ...) are app_main's.
#pragma once

// Exit codes of the answers.
constexpr int kCommandLineAnswered = 0;
constexpr int kCommandLineUsageError = 2;

// Looks at argv before start-up (the host calls it first). -1: go on with
// *argc and *argv, which may have been rewritten (a lone book path becomes
// "--open" path; the new argv stays valid for the process's life).
// Otherwise the process's exit code, after the help or the version on
// standard output, or one line naming the problem and then the usage on
// standard error.
int app_command_line_check(int* argc, char*** argv);

// The usage and help text, ending in a new line.
const char* app_usage();
