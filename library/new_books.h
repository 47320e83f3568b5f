// The new-books list: file names of newly bought books, newest first, kept
// in "/mnt/us/fv/state/new-books.txt" (at most 24 lines of 1 to 159 bytes)
// and loaded once per run. The library puts these books first.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint64_t kNewBooksMax = 24;
constexpr size_t kNewBookNameSize = 160;

struct NewBooksList {
  char names[kNewBooksMax][kNewBookNameSize];
  uint64_t count;
  bool loaded;
};

// Load "new-books.txt" once per run (a missing file gives an empty list).
void new_books_load();
const NewBooksList& new_books();
// A bought book (its device path) goes first in the list: its file name,
// when shorter than 160 bytes; the oldest of 24 falls off. The list is then
// written whole (a failed write keeps the old file, the list in memory
// keeps the name).
void new_books_add(const char* path);
// The same without writing the file (the "--screen" mode's sample).
void new_books_put_first(const char* path);
// Forget the list so the next new_books_load reads the file again (tests).
void new_books_reset();
