// The free books screens: the catalogue of free titles and the download
// progress screen.
#pragma once

// The free books list; returns to the caller.
void free_books_screen();
