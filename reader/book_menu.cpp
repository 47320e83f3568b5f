#include "reader/book_menu.h"

// Placeholder until the Book menu lands: returns at once.
void book_menu_screen() {}
