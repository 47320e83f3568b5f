// Fixed-layout documents (PDF and CBZ): pages rendered whole, no word stream.
#pragma once
#include <cstdint>

// Open path as the current book; 1 / 0 with the book's error text set.
int book_open_fixed(const char* path);
void fixed_close();
int32_t fixed_page_count();
