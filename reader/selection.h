// Text selection by a long press on the reader page, with its pop-up
// ("Highlight", "Note", "Dictionary", "Search", "Cancel"). In a text book the
// selection is a range of words [lo, hi], stretched by dragging either end
// handle or onto the next page; in a PDF it is the one word under the finger
// with its box. A selection lives only inside one long press: it leaves a
// highlight (maybe with a note), a dictionary lookup or a search, nothing
// else. The temporary highlight that draws the band is removed before
// anything can be saved.
#pragma once
#include <cstddef>
#include <cstdint>

#include "display/input.h"

constexpr int kSelectionBoxTopY = 120;       // the box when the selection lies low
constexpr int kSelectionBoxFromBottom = 330;  // the box's y from the bottom otherwise
constexpr int kSelectionBoxHeight = 290;
constexpr int kSelectionTopBand = 110;        // box_y .. +110: the quote and "Next page"
constexpr int kSelectionButtonsBottom = 280;  // text book: buttons band to box_y + 280
constexpr int kSelectionPdfButtonsTop = 100;  // PDF: buttons band from box_y + 100
constexpr int kSelectionPdfButtonsBottom = 258;  // to the drawn buttons' bottom
constexpr int kSelectionHandleReach = 80;     // a tap this near a handle's disc grabs it
constexpr int kSelectionNextFromRight = 300;  // taps right of W - this on the top band: "Next page"
constexpr size_t kSelectionTextSize = 400;    // the joined words
constexpr size_t kSelectionQuoteSize = 420;
constexpr size_t kSelectionPdfWordSize = 256;
constexpr size_t kSelectionPdfQuoteSize = 300;
constexpr size_t kRectNoteSize = 320;         // "@r" x0 "," y0 "," x1 "," y1 "|" text: 319 bytes
constexpr size_t kNoteBufferSize = 400;
constexpr int32_t kLimitNoticeMs = 2500;

enum SelectionButton : int {
  kSelectNone = -1,
  kSelectHighlight = 0,
  kSelectNote = 1,
  kSelectDictionary = 2,
  kSelectSearch = 3,
  kSelectCancel = 4,
};

// The box's top: 120 when the anchor lies below the middle of the screen,
// else height - 330.
int selection_box_y(int anchor_y, int height);
// The button under x on a screen width wide (columns from x 60, floor
// division): kSelectNone left of the first or right of the last.
int selection_button_at(int x, int width);
// The rectangle note of a PDF highlight into out (kRectNoteSize bytes);
// empty when it does not fit.
char* selection_rect_note(char* out, size_t capacity, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                          const char* text);

// Draw the pop-up box with quote and the five buttons at box_y; "Next page"
// too when next_page is set. No present.
void selection_draw_box(int box_y, const char* quote, int quote_width, bool next_page);
// What a drawn text selection shows where: the box and the handles that
// could be drawn (an end on another page has none).
struct SelectionView {
  int box_y;
  bool lo_handle, hi_handle;
  float lo_x, lo_y, hi_x, hi_y;  // disc centres
};
// Draw the text book's selection [lo, hi] over the current page: band,
// handles, box.
SelectionView selection_draw_words(uint64_t lo, uint64_t hi, int32_t press_y);

// "This book has reached its limit of highlights and notes." for up to 2.5 s.
void annotations_limit_notice();

// Run one selection from a long press (start and release points in the
// gesture) on the current page.
void reader_selection_run(const WaitResult& press);
