// The Library menu, opened from the home screen's subtitle line: the sort
// mode, the filter, grid or list, the collections (create, open, rename,
// delete), the authors, clearing the search and the Settings hub. After any
// row's action the home screen goes to its first page, "ui.txt" is saved and
// the view rebuilt.
#pragma once
#include <cstddef>
#include <cstdint>

#include "library/view.h"

constexpr size_t kLibraryMenuAuthorsMax = 300;

// Run the Library menu; returns to the home screen.
void library_menu();
// The collections loop of the menu: returns when left with Back or when a
// collection was opened (the view then shows it).
void library_collections_menu();
// The authors of the scan table; a choice shows only that author's books.
void library_authors_menu();
// The distinct authors of the scan table as the Authors menu lists them
// (each cut to 127 bytes, at most 300, in ASCII case-folded order) into out
// (kLibraryMenuAuthorsMax rows); their count.
size_t library_menu_authors(char (*out)[kViewAuthorSize]);
