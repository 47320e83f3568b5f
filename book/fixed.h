// Fixed-layout documents (PDF and CBZ): pages rendered whole, no word stream.
#pragma once
#include <cstdint>

// Open path as the current book; 1 / 0 with the book's error text set.
int book_open_fixed(const char* path);
void fixed_close();
int32_t fixed_page_count();
// Draw a page of the open document into the framebuffer; 1 / 0 with the
// book's error text set.
int book_render_fixed_page(uint64_t page);
// A point of the last drawn page (tenths of a point) on the screen.
void fixed_page_to_screen(int32_t px, int32_t py, int32_t* x, int32_t* y);
