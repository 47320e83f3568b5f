// MOBI, AZW, AZW3 and PRC books (Palm database files) into chapters.
#pragma once
#include <cstddef>

#include "book/convert/converted_book.h"

// The MOBI branch of the conversion; false with the error text set.
bool mobi_convert(const char* path, ConvertedBook* book);
// Title and author from the head of a "BOOKMOBI" file for the library scan; 1 when read.
int mobi_read_title_author(const char* path, char* title, size_t title_cap, char* author, size_t author_cap);
