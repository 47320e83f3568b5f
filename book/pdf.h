// PDF documents through MuPDF: one process-wide context (made on first use,
// its warnings and errors printed as "folivex: mupdf: ..." on standard error),
// documents read through our own stream over an already open file, pages
// rendered straight to grey, and each page's characters kept as a flat
// array (code point and box) that search and hit tests walk, because MuPDF
// offers neither a search by character index nor a character at a point.
// The module also owns the outline table of the open document (at most 256
// entries, 9 levels). Application thread only (the band helper, there when
// asked for, is its own business); MuPDF's longjmp never crosses C++ frames.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct PdfDocument;

enum PdfOpenStatus : int {
  kPdfOpened = 0,
  kPdfNeedsPassword = 1,
  kPdfFailed = 2,
};

constexpr uint32_t kPdfOutlineMax = 256;
constexpr uint32_t kPdfOutlineLevels = 9;  // levels 0..8
constexpr size_t kPdfOutlineTitleSize = 256;
constexpr size_t kPdfMetaUnitsMax = 599;  // UTF-16 units of a metadata value
constexpr uint32_t kPdfLineBreak = '\n';  // the character put between lines and blocks

struct PdfOutlineEntry {
  char title[kPdfOutlineTitleSize];  // UTF-8, cut to 255 bytes
  uint32_t page;                     // page index, 0 when it cannot be resolved
  uint32_t level;                    // depth 0..8
};

// One character of a page: its code point and box in points from the page's
// top-left corner, y pointing down. Line and block ends carry a line break
// with an empty box.
struct PdfChar {
  uint32_t code;
  float x0, y0, x1, y1;
};

// Open a PDF read through file (length bytes; the file stays the caller's and
// must outlive the document). Null with status kPdfNeedsPassword or
// kPdfFailed when it cannot be read.
PdfDocument* pdf_document_open(FILE* file, uint64_t length, PdfOpenStatus* status);
void pdf_document_close(PdfDocument* doc);
// Pages, or 0 or less when MuPDF cannot count them.
int32_t pdf_document_page_count(PdfDocument* doc);

// The metadata value of key ("Title", "Author") as UTF-8, at most 599 UTF-16
// units of it, white space trimmed at both ends, cut to cap - 1 bytes; empty
// when absent.
void pdf_meta_text(PdfDocument* doc, const char* key, char* out, size_t cap);

// Width and height of a page in points; false when the page cannot be loaded
// or its size is not finite and above 0.
bool pdf_page_size(PdfDocument* doc, int32_t page, float* width, float* height);

// Render a page fitted into box_w x box_h: scale = the smaller of box_w /
// width and box_h / height (screen pixels per point), w and h the rounded
// page size capped at the box. Owned grey pixels (std::free), white paper;
// null when the page cannot be loaded or drawn.
uint8_t* pdf_render_grey(PdfDocument* doc, int32_t page, int box_w, int box_h, int* w, int* h, float* scale);

// How pages are drawn. By default (kPdfSplitNone) a page is drawn whole,
// straight from the page on the calling thread: a page turned to is new
// (the screens already drawn are cached above this module), and on a new
// page loading and interpreting it is most of the cost, which a helper
// drawing half of it would have to repeat. kPdfSplitChosen records the page
// and draws it in bands shared between the calling thread and a helper, cut
// at rows that nothing whose pixels could depend on the band crosses, or
// whole when there are no such rows; a positive row cuts every page in two
// there (a row past the page's end draws it whole). Tests compare them.
constexpr int32_t kPdfSplitNone = 0;
constexpr int32_t kPdfSplitChosen = -1;
void pdf_render_set_split(int32_t row);
// Whether the calling thread leaves the lower half of the bands to the
// helper until the helper is done with the page (off by default: it takes
// every band the helper has not started). Tests turn it on so that the
// helper's drawing is always exercised.
void pdf_render_wait_for_helper(bool on);
// The bands the last page drawn was cut into (1: whole), and how many of
// them the helper drew.
int32_t pdf_render_last_bands();
int32_t pdf_render_last_helper_bands();

// The characters of a page; the array stays valid until the next call of
// this function on the document or its close. Null (count 0) when the page
// cannot be read. Recently read pages are kept up to a memory budget, so a
// search over the whole document reads each page once.
const PdfChar* pdf_page_chars(PdfDocument* doc, int32_t page, uint32_t* count);

// Read the document's outline into the module's table (emptied first).
void pdf_outline_read(PdfDocument* doc);
// Empty the table and read doc's outline into it when the table is first
// asked for: MuPDF resolves every entry's page, which takes longer than
// opening a large document, and only the contents list needs it. The
// document must stay open until then (closing it forgets the request).
void pdf_outline_read_later(PdfDocument* doc);
void pdf_outline_clear();
uint32_t pdf_outline_count();
// Outlines MuPDF was asked for since the process started.
uint64_t pdf_outline_loads();
const PdfOutlineEntry* pdf_outline_entries();

// Case-insensitive search of query (code points, a space matches any white
// space or line break) in chars from index from on; the index of the first
// match, or -1.
int64_t pdf_chars_find(const PdfChar* chars, uint32_t count, const uint32_t* query, uint32_t query_length,
                       uint32_t from);
// True for the characters that end a word: NUL, tab, LF, CR, space, U+00A0,
// U+2002, U+2003, U+2009 and U+FFFE.
bool pdf_char_is_separator(uint32_t code);
