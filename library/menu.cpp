#include "library/menu.h"

// Placeholder until the Library menu lands: returns at once.
void library_menu() {}

// Placeholder until the book sheet lands: returns at once.
void library_book_sheet(uint64_t) {}
