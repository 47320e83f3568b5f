// Collections: named groups of books kept in
// "/mnt/us/fv/state/collections.tsv".
#pragma once
#include <cstddef>
#include <cstdint>

// Empty both tables and load "collections.tsv" (once, at start-up, after
// library_read).
void collections_read();
// Whether some membership has that collection and a book name equal to name
// (length bytes, cut to 199).
bool collections_has_member(uint64_t collection, const char* name, size_t length);
// The name of collection index; null when there is no such collection.
const char* collections_name(uint64_t collection);
