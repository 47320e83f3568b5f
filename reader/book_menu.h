// The Book menu of the reader's top bar and the book's info page.
#pragma once

// Show the menu once, run the chosen row and return.
void book_menu_screen();
