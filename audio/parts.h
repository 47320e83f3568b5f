// The files of multi-file audiobooks: the part each folder was left at, and
// when an audio file was last listened to. Which library entries make one
// book, and in which order, is book/audiobook_folders.h.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t kAudioPartFileMax = 4100;  // bytes of a part file read

// "/mnt/us/fv/state/audio-part-<wyhash of folder>" into buffer (64 bytes).
char* audio_part_path(char* buffer, size_t capacity, const char* folder, size_t folder_length);
// Records path as its folder's current part (".tmp" and a commit; a short
// write keeps the old file). A path holding TAB, CR or LF is not recorded.
void audio_part_save(const char* path, size_t length);
// The same from the engine when it moves on to the next part: through its
// own temporary name ("<part file>.t", the player's is ".tmp") and without
// the commit to the disk.
void audio_part_record(const char* path);
// The recorded part of a folder (trailing LF, CR and spaces removed) into
// out; the empty string when there is none.
char* audio_part_read(char* out, size_t capacity, const char* folder, size_t folder_length);

// When the audio file at path was last listened to, in seconds since the
// epoch (0 when never): the newest of its resume file, its folder's part
// file, and the engine's status when that names it or, for a folder that
// may hold a multi-file audiobook, another file of its folder. The library
// scan's Recent order goes by it, as a book's by its position file.
int64_t audio_last_listened(const char* path);
