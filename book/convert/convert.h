// Conversion of MOBI, AZW, AZW3, PRC, FB2 and TXT books into cached EPUB 2 books.
#pragma once
#include <cstddef>

// 1: out holds the converted EPUB's path; 0: not a convertible kind;
// -1: failed (convert_error_text says why).
int convert_to_epub(const char* source, char* out, size_t cap);
const char* convert_error_text();
// Title and author for the library scan without converting; 1 when read,
// 0 when the file gives none (a TXT file never does).
int convert_read_title_author(const char* path, char* title, size_t title_cap, char* author, size_t author_cap);
