// Running a shell command from a test and collecting what it prints: the
// program's headless modes, the X tools, the helper scripts.
#pragma once
#include <string>

// Standard output of command (run by /bin/sh); *status gets pclose's raw
// status (0 on success, -1 when the command could not be started).
std::string run_output(const std::string& command, int* status = nullptr);

// Runs command with standard error merged into standard output, appended to
// *output. The exit code, or -1 when it did not exit normally.
int run_command(const std::string& command, std::string* output);

// Like run_command, in a process group of its own with its output in a
// file; the whole group is killed when it has not ended after seconds (so a
// hang shows as a failure with the output so far). -1 after a kill.
int run_bounded(const std::string& command, int seconds, std::string* output);

// The path of the running test program, to start it again as a child.
std::string self_path();

// This test program's disabled tests matching filter, run again in a mount
// namespace of their own where /srv is a tmpfs of size ("2m"): a small disk
// that fills. Their whole output is appended to *output; the exit code.
int run_self_on_small_disk(const std::string& size, const std::string& filter, std::string* output);
