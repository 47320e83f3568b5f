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
// Forget the list so the next new_books_load reads the file again (tests).
void new_books_reset();
