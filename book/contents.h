// The open book's contents list: one table of rows (text, target, level),
// rebuilt by whichever builder the reader calls: the EPUB's navigation
// document or NCX, the PDF outline, or the runs of heading words. At most
// 512 rows; further rows are dropped.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t kContentsMax = 512;
constexpr size_t kContentsTextSize = 256;
constexpr size_t kContentsHeadingMax = 199;  // bytes of a heading row's text
constexpr size_t kTocFragmentMax = 255;
constexpr size_t kTocHrefSize = 2048;
constexpr size_t kTocLinkTextMax = 511;

struct ContentsRow {
  char text[kContentsTextSize];  // cut to 255 bytes
  uint64_t value;                // word index; page index for a PDF
  uint32_t extra;                // nesting level from 0; 0 for heading rows
};

void contents_clear();
// Ask for the list to be made by build (one of the builders below, or a
// choice among them) when it is first looked at (contents_count or
// contents_rows) rather than now: only the navigation panel shows it, so
// opening a book need not wait for it. Forgotten when another book is
// opened or the list is cleared first.
void contents_build_later(void (*build)());
// Append a row (null text gives an empty one) while fewer than 512 stand.
void contents_add(const char* text, uint64_t value, uint32_t extra);
uint32_t contents_count();
const ContentsRow* contents_rows();

// Rows from the EPUB's contents document (navigation document or NCX); the
// number of rows added. 0 for a fixed-layout book or one without contents.
uint32_t book_toc_build();
// Rows from a contents document's text (length bytes): a navigation
// document when is_nav is 1, else an NCX; its targets resolve through the
// open book's spine. The number of rows added.
uint32_t contents_from_document(const char* text, size_t length, uint32_t is_nav);
// Rows from the PDF outline of the open fixed-layout document.
void contents_from_pdf_outline();
// Rows from the runs of heading words (for books without contents).
void contents_from_headings();

// Word index an href of the contents document leads to, or -1.
int64_t toc_href_to_word(const char* href);
// Entities decoded, white space collapsed to single spaces and trimmed, cut
// to 255 bytes at a character boundary, into out (256 bytes).
void toc_text_clean(const char* bytes, size_t length, char* out);
