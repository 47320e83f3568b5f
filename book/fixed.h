// Fixed-layout documents (PDF and CBZ): pages are not reflowed but rendered
// whole and fitted between the reader's bars. The open document is
// module-wide, with its title and author, its error text (512 bytes), the
// view of the last drawn page (FixedView, which maps touches and highlights)
// and a cache of the last three drawn screens. Page coordinates handed to
// and taken from the reader are tenths of a point (of an image pixel for a
// CBZ) from the page's top-left corner as drawn. Application thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "book/cbz.h"

struct PdfDocument;

constexpr size_t kFixedErrorSize = 512;
constexpr size_t kFixedTitleSize = 512;
constexpr size_t kFixedAuthorSize = 256;
constexpr int kFixedSlotCount = 3;
constexpr size_t kFixedSniffBytes = 1024;  // where "%PDF" may stand
// The page box on screen: (width - 64) x (height - 180), its top at 96 or
// lower; rows above 90 and from height - 70 on belong to the bars.
constexpr int kFixedBoxMarginX = 64;
constexpr int kFixedBoxMarginY = 180;
constexpr int kFixedBoxTop = 96;
constexpr int kFixedClipTop = 90;
constexpr int kFixedClipBottom = 70;
constexpr int kPdfWordMaxChars = 198;
constexpr int kPdfSearchHitGap = 80;  // characters between two hits on one page
constexpr size_t kPdfQueryUnitsMax = 256;

// One open document: the file stays open for on-demand reads.
struct FixedDoc {
  FILE* file = nullptr;
  uint64_t file_length = 0;
  PdfDocument* pdf = nullptr;       // none for a CBZ
  std::vector<CbzPage> cbz_pages;  // empty for a PDF
  int32_t cbz_image_count = 0;
  int32_t page_count = 0;
};

// The last page drawn: its box on screen, scale (screen pixels per point or
// image pixel) and the screen position of its top-left corner.
struct FixedView {
  int32_t box_x, box_y, box_w, box_h;
  float scale;
  float offset_x, offset_y;
};

// Open path as the current book: 1, or 0 with the book's error text set.
// Title is the PDF's title, else the file name; author the PDF's author.
int book_open_fixed(const char* path);
// Draw a page of the open document into the framebuffer (white around it; a
// CBZ page's box marked as picture). 0 with the book's error text set.
int book_render_fixed_page(uint64_t page);

int fixed_document_open(const char* path);
// Load a document from path (mapped); 0 with the message in err (cut to cap).
int fixed_doc_load(FixedDoc* doc, const char* path, char* err, size_t cap);
void fixed_doc_close(FixedDoc* doc);
void fixed_close();

// Draw a page into fb (screen_w x screen_h grey pixels), from the cache of
// drawn screens when it holds the page at this size. 0 when out of range or
// not drawn (fb left white, the error text set).
int fixed_render_page(int32_t page, uint8_t* fb, int screen_w, int screen_h);
// Draw a page into the cache without touching the screen, for the reader's
// look-ahead; 1 when the page is now cached.
int fixed_prefetch_page(int32_t page, int screen_w, int screen_h);
// A page fitted into box_w x box_h: owned grey pixels (std::free) of *w x *h
// with the scale used; null when it cannot be drawn.
uint8_t* fixed_render_bitmap(FixedDoc* doc, int32_t page, int box_w, int box_h, int* w, int* h, float* scale);

// Screen pixels <-> page coordinates (tenths) through the last view; a view
// without a scale maps everything to 0.
void fixed_screen_to_page(int x, int y, int32_t* px, int32_t* py);
void fixed_page_to_screen(int32_t px, int32_t py, int* x, int* y);
// The last page box; returns 1 when the open document is a CBZ.
int fixed_page_rect(int* x, int* y, int* w, int* h);
const FixedView& fixed_view();

const char* fixed_error_text();
const char* fixed_title();
const char* fixed_author();
int32_t fixed_page_count();
// Pages rendered afresh (not from the cache) since the process started.
uint64_t fixed_fresh_renders();

// Search the open PDF's pages [first, end) for query (UTF-8, case ignored):
// up to max hits as (page, character index), at most one per 80 characters
// of a page. The number of hits.
int32_t pdf_search(const char* query, int32_t first, int32_t end, int32_t* pages, int32_t* indexes, int32_t max);
// One page's hits of a search.
struct PdfPageHits {
  int32_t page;
  int32_t hits;   // matches on the page (a match starts after the previous one ends)
  int32_t first;  // character index of the first match
};
// Search the open PDF's pages [first, end) for query (UTF-8, case ignored):
// one entry per page that holds it, up to max pages. The number of entries.
int32_t pdf_search_pages(const char* query, int32_t first, int32_t end, PdfPageHits* out, int32_t max);
// The words of a page around its character at: up to before words before
// the word that holds it, that word and up to after words after it, joined
// by single spaces (line breaks and other white space become one space,
// soft hyphens are left out), cut on a character to fit cap - 1 bytes.
// Returns the bytes written; 0 when the page cannot be read.
size_t pdf_hit_context(int32_t page, int32_t at, int before, int after, char* out, size_t cap);
// The word under screen point (x, y) of a page drawn with the current view:
// its box in screen pixels and its text (UTF-8, soft hyphens left out, at
// most 198 characters). 0 on white space or when nothing is there.
int pdf_word_at_point(int32_t page, int x, int y, int* left, int* top, int* right, int* bottom, char* text,
                      size_t cap);

// Title and author of the PDF at path (empty for a CBZ); 0 when it does not load.
int fixed_read_title_author(const char* path, char* title, size_t title_cap, char* author, size_t author_cap);
// The first page of a document (or the cover of a converted book) drawn
// centred into grey (w x h, white around it); 0 when nothing was drawn.
int document_cover(const char* path, uint8_t* grey, int w, int h);

// UTF-16 units to UTF-8: stops at a NUL unit, after n units or when fewer
// than five bytes of room remain; a lone surrogate is written as the three
// bytes of its own value. Always NUL-terminated (cap > 0).
void fixed_utf16_to_utf8(const uint16_t* units, size_t n, char* out, size_t cap);
