// Drawing the reader page: the laid-out lines of a text book (justified
// spacing, hyphen heads, highlights, list numbers, superscripts, images) or
// the rendered page of a fixed-layout book, the footer and the bookmark
// ribbon. Also the two-slot page image cache (PageImageCache) that the main
// loop fills while idle so the next and previous pages show at once; each
// slot is one framebuffer snapshot (grey pixels, then the class map) tagged
// with its page and the page generation it was drawn in.
#pragma once
#include <cstddef>
#include <cstdint>

#include "ui/list_menu.h"

constexpr int kFooterMargin = 56;    // left text x; the percent ends this far from the right
constexpr int kFooterLift = 30;      // baseline above the bottom edge
constexpr int kFooterSize = 30;
constexpr int kRibbonWidth = 36;
constexpr int kRibbonHeight = 70;
constexpr int kRibbonRightInset = 60;  // ribbon x = width - this
constexpr int kReadingWordsPerMinute = 250;

struct PageImageCache {
  uint8_t* image;  // 2 x width x height bytes, owned
  uint64_t length;
  uint64_t page;
  uint32_t generation;
  uint8_t valid;
};

// Draw the current page of ReaderState (from the cache when the main loop
// asked for it), then the bookmark ribbon.
void reader_draw_page();
// Clear the framebuffer and draw page of the text book with its footer.
void reader_draw_text_page(uint64_t page);
void reader_draw_footer(uint64_t page, uint64_t count);
// Shade the rectangle highlights of the current fixed-layout page.
void reader_draw_pdf_highlights();
// The footer's left text for style 0 on a text book ("12 min left", "1 h 3
// min left") into out.
char* reader_time_left_text(char* out, size_t capacity, uint64_t words_left);
// The bookmark on the current page, if any.
OptionalIndex reader_bookmark_on_page();
// The current page shows an image (fixed-layout pages always do).
bool reader_page_is_image();

// The main loop's next reader_draw_page may show a cached snapshot.
void page_cache_use_next();
// A snapshot of page for the current generation and screen size, or null.
const uint8_t* page_cache_lookup(uint64_t page);
// The idle pre-render: draw the next page, then (unless input is pending or
// this is the first page) the previous one, into the slots that do not hold
// the other. Does nothing off the reader screen. Fixed-layout books draw
// their neighbours into the book core's cache of drawn screens instead.
void page_cache_fill();
// Pages drawn into cache slots so far (for tests and benchmarks).
uint64_t page_cache_renders();
