// The name the library shows a scan entry under: on its row and tile, on
// its sheet, in the Title order and in searches. Mostly the entry's own
// title; in an audiobook's folder (book/audiobook_folders) the folder's name
// is what the reader knows the book by, since an unpacked archive leaves
// its name nowhere else:
// - the audio of the folder is listed once under the folder's name, be it
//   several parts or one file whose title is only its file name ("Book.zip"
//   unpacked into "Book/track.mp3" is "Book");
// - a document that came with the recordings (a booklet, notes, a companion
//   book) and does not fully name itself says whose it is, "booklet (Book)",
//   so two albums' "booklet.pdf" are told apart.
// Only what is shown changes: the scan table and its cache keep the files'
// own titles, and authors stay as the files give them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

struct LibraryEntry;

constexpr size_t kDisplayNameSize = 512;   // with the NUL: a title's size
constexpr size_t kDisplayFolderMax = 259;  // bytes of a folder's name taken

// The name library entry i is shown under, into out (cap bytes).
void library_display_name(uint64_t i, char* out, size_t cap);
// The same for entry e, whose folder (its path before the last "/") holds
// audio audio entries and may hold an audiobook; audio 0 when it is no
// audiobook's folder. For callers that have counted the folders already.
void library_display_name_in(const LibraryEntry& e, std::string_view folder, uint32_t audio, char* out,
                             size_t cap);
