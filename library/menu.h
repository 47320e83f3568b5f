// The Library menu (sort, filter, layout, collections, authors, clearing the
// search) and the book sheet of one book, both reached from the home screen.
#pragma once
#include <cstdint>

// Run the Library menu; returns to the home screen.
void library_menu();
// Run the book sheet of LibraryEntry i; returns to the home screen (or into
// the book it opened).
void library_book_sheet(uint64_t i);
