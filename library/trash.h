// Delete from device: a book is never removed, only moved into the trash
// folder "/mnt/us/fv/trash", under its own file name or, when that is taken,
// "1 name" .. "999 name". The move is a rename that never replaces, so a
// book already in the trash is never overwritten. A book on another file
// system than the trash (the documents folder set elsewhere) is copied into
// it, the copy synced, and only then is the book removed; a failure at any
// step removes the copy and leaves the book where it was.
#pragma once
#include <cstddef>

constexpr const char* kTrashFolder = "/mnt/us/fv/trash";
constexpr int kTrashMaxNumber = 999;

// Move the book at path (a device path) into the trash; true when it moved.
// The trash path it got goes into moved_to (capacity bytes) when given.
bool trash_move_book(const char* path, char* moved_to, size_t capacity);

// A multi-file audiobook: its parts (device paths, all in folder) move into
// one trash folder named after the book's folder ("name", or "1 name" ..
// "999 name" when taken), all or none: when one cannot move, those moved
// go back (across file systems: every part is copied and synced before any
// is removed). The book's folder is removed when nothing else is left in it.
bool trash_move_parts(const char* folder, size_t folder_length, const char* const* parts, int count);
