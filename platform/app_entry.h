// What the host calls in the application: the program's part above the
// platform provides these three functions, and the host's entry
// (platform/linux/host.cpp) calls them without knowing anything else of it.
#pragma once

// Looks at argv before start-up. -1: go on with *argc and *argv, which may
// have been rewritten (a lone book path becomes "--open" path; the new argv
// stays valid for the process's life). Otherwise the process's exit code,
// after the help or the version on standard output, or one line naming the
// problem and then the usage on standard error.
int app_command_line_check(int* argc, char*** argv);
// True when arg names a command-line mode ("--render", "--screen", ...): it
// prints or draws into a file and ends, with no window.
bool app_is_command_mode(const char* arg);
// The application's result (the interactive mode ends through app_exit
// instead).
int app_run_main(int argc, char** argv);
