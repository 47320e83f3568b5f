// Running a device script whose output the program reads back: the output
// file is removed first, so a script that fails (or is absent, as on the
// desktop) never leaves an older list that would pass for its answer.
#pragma once

#include "platform/read_lines.h"

// Remove output_path, run command, then read up to max_rows lines of it.
// Returns the lines read (0 when the script wrote none).
int device_script_lines(const char* command, const char* output_path, char (*rows)[kReadLineSize], int max_rows);
