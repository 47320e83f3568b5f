// Multi-file audiobooks: a folder of audio files is one book whose files are
// its parts, shown once in the library and played in the natural order of
// their names ("2" before "10").
#pragma once
#include <cstddef>
#include <cstdint>

// The folder of library entry i (length in *length; a view into the entry's
// path) when it is an audio file that shares its folder with another audio
// entry and the folder is not named "documents" or "Audiobooks"; null
// otherwise.
const char* audiobook_folder_of(uint64_t i, size_t* length);
// Whether folder (the part of a path before its last "/") may hold a
// multi-file audiobook at all.
bool audiobook_folder_may_group(const char* folder, size_t length);

constexpr int kAudiobookMaxParts = 400;
constexpr size_t kAudioPartFileMax = 4100;  // bytes of a part file read

// The parts of the multi-file audiobook that entry i belongs to: the audio
// entries of its folder (library order, at most capacity), stably sorted
// by audiobook_part_less_than, into out. 0 when i is no such book.
int audiobook_parts_of(uint64_t i, uint16_t* out, int capacity);

// The natural order of two names (or paths): runs of ASCII digits compare
// by their value, leading zeros aside, every other byte as unsigned bytes,
// a prefix first; names that are equal so ("01" and "1") compare by bytes.
// Negative, 0 or positive.
int audio_natural_compare(const char* a, const char* b);
// The order of parts: full paths in natural order. context is unused (the
// library's scan table is read).
bool audiobook_part_less_than(const void* context, uint16_t a, uint16_t b);
// "/mnt/us/fv/state/audio-part-<wyhash of folder>" into buffer (64 bytes).
char* audio_part_path(char* buffer, size_t capacity, const char* folder, size_t folder_length);
// Records path as its folder's current part (".tmp" and a commit; a short
// write keeps the old file). A path holding TAB, CR or LF is not recorded.
void audio_part_save(const char* path, size_t length);
// The recorded part of a folder (trailing LF, CR and spaces removed) into
// out; the empty string when there is none.
char* audio_part_read(char* out, size_t capacity, const char* folder, size_t folder_length);

// When the audio file at path was last listened to, in seconds since the
// epoch (0 when never): the newest of its resume file, its folder's part
// file, and the engine's status when that names it or, for a folder that
// may hold a multi-file audiobook, another file of its folder. The library
// scan's Recent order goes by it, as a book's by its position file.
int64_t audio_last_listened(const char* path);
