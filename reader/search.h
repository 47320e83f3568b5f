// The in-book search screen.
#pragma once
#include <cstddef>

// Search the open book, starting with query (length bytes, may be empty).
void reader_search_screen(const char* query, size_t length);
