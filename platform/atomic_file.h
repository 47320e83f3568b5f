// Whole-file replacement of state files: write to a temporary file beside the
// target, check, flush, fsync, close, rename over the target. A reader sees
// the old file or the new one, never half of one.
#pragma once
#include <cstddef>
#include <cstdio>

constexpr int kTempPathSize = 420;

// path + ".tmp" into buffer (420 bytes); the empty string when it does not fit.
char* file_temp_path(char* buffer, const char* path);
// Finish a temporary file the caller opened with fs_fopen and wrote; true on success.
bool file_commit_temp(FILE* stream, const char* temp_path, const char* final_path);
bool file_write_atomic(const char* path, const void* bytes, size_t length);
