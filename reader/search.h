// The in-book search: a query typed on the keyboard, the word stream (text
// books) or the PDF's text searched, up to 64 hits listed, the chosen one
// opened with the page left kept as the back page. A long PDF is searched in
// chunks of 10 pages between input checks, so a tap stops it and lists what
// was found so far. A PDF lists one row per page that holds the query.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct PdfPageHits;

constexpr size_t kSearchQuerySize = 64;  // the keyboard's buffer
constexpr uint32_t kSearchHitsMax = 64;
constexpr int32_t kSearchChunkPages = 10;
constexpr double kSearchProgressEveryMs = 2000;
constexpr int32_t kSearchNoResultsMs = 2500;
constexpr size_t kSearchSnippetMax = 120;
constexpr int kSearchSnippetBefore = 4, kSearchSnippetAfter = 7;
constexpr size_t kSearchRowSize = 160;
constexpr size_t kSearchProgressSize = 96;

// A text book's result row: "p." + page + "   ..." + snippet + "..." with the
// words from 4 before the hit to 7 after it; empty when it does not fit.
char* search_text_row(char* out, size_t capacity, uint64_t hit, uint64_t page);
// "Searching... page P of N. Tap to stop."
char* search_progress_text(char* out, size_t capacity, int32_t page, int32_t count);
// A PDF's result row, one per page: "p." + page, " (N hits)" when the page
// holds more than one, then "   ..." + the words around the first hit (4
// before it to 7 after it, at most 120 bytes) + "..."; empty when it does
// not fit.
char* search_pdf_row(char* out, size_t capacity, const PdfPageHits& hits);
// The pages of the open PDF that hold query, up to max, searched in chunks of
// 10 pages with an input check after each; stopped early by a tap, a host
// event or Back.
uint32_t search_pdf_pages(const char* query, PdfPageHits* pages, uint32_t max);

// The result rows of a query and the page each opens.
struct SearchResults {
  std::vector<std::string> rows;
  std::vector<uint64_t> pages;
};
void search_collect(const char* query, SearchResults* out);

// Search the open book, starting with query (length bytes, may be empty).
void reader_search_screen(const char* query, size_t length);
// The search itself for a query already typed: "Searching...", the hits
// listed (or "No results"), the chosen one opened.
void reader_search_results(const char* query);

// Test hooks: each chunk of a PDF search also moves the test platform's fake
// clock on by ms (0: not at all), as searching real pages takes time; the
// last progress text shown ("" before any).
void search_chunk_time_for_test(double ms);
const char* search_last_progress();
