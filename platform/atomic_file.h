// Whole-file replacement of state files: write to a temporary file beside the
// target, check, flush, fsync, close, rename over the target. A reader sees
// the old file or the new one, never half of one.
#pragma once
#include <cstddef>
#include <cstdio>

constexpr int kTempPathSize = 420;

// path + ".tmp" into buffer (420 bytes); the empty string when it does not fit.
char* file_temp_path(char* buffer, const char* path);
// Open a state file's temporary file for writing (fs_fopen "wb"); null,
// logged like the other failures, when it cannot be made.
FILE* file_open_temp(const char* temp_path, const char* final_path);
// Finish a temporary file the caller opened and wrote; true on
// success. Every failure of these helpers is logged with the file's name and
// the reason, and errno holds the reason on return.
// Without sync the data is not committed to the disk before the rename (a
// file rewritten every few seconds, synced at its last write): a reader
// still sees the old file or the new one, but a power cut may lose it.
bool file_commit_temp(FILE* stream, const char* temp_path, const char* final_path, bool sync = true);
bool file_write_atomic(const char* path, const void* bytes, size_t length);
// The same through a temporary name of the caller's (the converted books' ".part").
bool file_write_atomic_via(const char* path, const char* temp_path, const void* bytes, size_t length,
                           bool sync = true);

// The stream, from where it stands to its end, holds exactly length bytes
// of bytes. A state file that already holds what would be written need not
// be written and synced again.
bool file_stream_holds(FILE* stream, const void* bytes, size_t length);

// Test hook: make the next atomic write fail at one step, once, as the host
// call would (the step's cleanup then runs as for a real failure).
enum AtomicFailStep : int {
  kAtomicFailNone = 0,
  kAtomicFailOpen,    // creating the temporary file
  kAtomicFailWrite,   // the whole-buffer write of file_write_atomic
  kAtomicFailFlush,   // flushing the stream
  kAtomicFailSync,    // committing the data to the disk
  kAtomicFailClose,   // closing the stream
  kAtomicFailRename,  // moving the temporary file over the target
};
void atomic_file_fail_next(AtomicFailStep step);
