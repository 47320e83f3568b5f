// Multi-file audiobooks: a folder of audio files is one book whose files are
// its parts, shown once in the library and played in path order.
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
