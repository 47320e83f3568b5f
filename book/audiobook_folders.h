// Multi-file audiobooks in the library scan: audio entries that share a
// folder are one book whose files are its parts, shown once in the library
// and played in the natural order of their names ("2" before "10"). Reads
// the scan table only; the parts' own files are the audio layer's.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int kAudiobookMaxParts = 400;

// The folder of library entry i (length in *length; a view into the entry's
// path) when it is an audio file that shares its folder with another audio
// entry and the folder is not named "documents" or "Audiobooks"; null
// otherwise.
const char* audiobook_folder_of(uint64_t i, size_t* length);
// Whether folder (the part of a path before its last "/") may hold a
// folder's audiobook at all: not the root of the scan, nor a folder named
// "documents" or "Audiobooks", whose loose files are books of their own.
bool audiobook_folder_may_group(const char* folder, size_t length);
// The audiobook folder entry i lies in, of any kind: a folder that may
// group and holds at least one audio entry, whose number goes to *audio. An
// audio entry's own folder; for a book or document, the audiobook it came
// with (a booklet unpacked beside the recordings). Null otherwise.
const char* audiobook_folder_around(uint64_t i, size_t* length, uint32_t* audio);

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
