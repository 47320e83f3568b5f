// What the host calls in the application: the program's part above the
// platform hands the host these three functions (platform_set_app_entry)
// before the host's entry (platform/linux/host.cpp) runs, and the host calls
// them without knowing anything else of it.
#pragma once

struct AppEntry {
  // Looks at argv before start-up. -1: go on with *argc and *argv, which may
  // have been rewritten (a lone book path becomes "--open" path; the new argv
  // stays valid for the process's life). Otherwise the process's exit code,
  // after the help or the version on standard output, or one line naming the
  // problem and then the usage on standard error.
  int (*command_line_check)(int* argc, char*** argv) = nullptr;
  // True when arg names a command-line mode ("--render", "--screen", ...): it
  // prints or draws into a file and ends, with no window.
  bool (*is_command_mode)(const char* arg) = nullptr;
  // The application's result (the interactive mode ends through app_exit
  // instead).
  int (*run_main)(int argc, char** argv) = nullptr;
};

// Copied. Until it is called (or for a null field) the host sees a command
// line to go on with, no command-line modes, and an application that ends
// at once with 1.
void platform_set_app_entry(const AppEntry& app);
