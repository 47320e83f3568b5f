#include "store/free_books.h"

// Placeholder until the free books screens land: returns at once.
void free_books_screen() {}
