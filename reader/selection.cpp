// Text selection and its pop-up. See selection.h.
#include "reader/selection.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "book/book.h"
#include "book/fixed.h"
#include "book/notes.h"
#include "display/framebuffer.h"
#include "display/text.h"
#include "platform/text.h"
#include "reader/dictionary.h"
#include "reader/gestures.h"
#include "reader/layout.h"
#include "reader/open.h"
#include "reader/page_draw.h"
#include "reader/search.h"
#include "reader/word_range.h"
#include "ui/app_state.h"
#include "ui/appearance.h"
#include "ui/keyboard.h"
#include "ui/text_fit.h"
#include "ui/toast.h"
#include "ui/wait.h"

namespace {

constexpr int kBoxX = 32, kBoxFrame = 3;
constexpr int kQuoteX = 64, kQuoteLift = 72, kQuoteSize = 40;
constexpr int kNextSize = 42, kNextLift = 70, kNextFromRight = 64;
constexpr int kButtonsLeft = 64, kButtonColumnsFrom = 60, kButtonsSpare = 120, kButtonCount = 5;
constexpr int kButtonTop = 118, kButtonHeight = 140, kButtonGap = 8, kButtonFrame = 2;
constexpr int kLabelX = 70, kLabelLift = 200, kLabelSize = 34, kLabelSpare = 20;
constexpr float kHandleWidth = 4, kHandleRadius = 14, kHandleDrop = 18;
constexpr int kPdfBar = 4;
constexpr const char* kButtonLabels[kButtonCount] = {"Highlight", "Note", "Dictionary", "Search", "Cancel"};
constexpr const char* kLimitText = "This book has reached its limit of highlights and notes.";

int button_width(int width) { return (width - kButtonsSpare) / kButtonCount; }

bool near(float cx, float cy, int x, int y) {
  return std::fabs(static_cast<float>(x) - cx) <= kSelectionHandleReach &&
         std::fabs(static_cast<float>(y) - cy) <= kSelectionHandleReach;
}

void draw_handle(float x, float baseline, float size) {
  fb_fill_rect(static_cast<int>(x - kHandleWidth / 2), static_cast<int>(baseline - 0.85f * size),
               static_cast<int>(kHandleWidth), static_cast<int>(1.1f * size), 0);
  fb_disc_aa(x, baseline + kHandleDrop, kHandleRadius, 0.0f, 0);
}

// The last word of page: the word before the next page's first, or the
// book's last word.
uint64_t last_word_of_page(uint64_t page) {
  uint64_t count = book_word_count();
  if (page + 1 < layout().page_count) {
    uint64_t next = reader_page_first_word(page + 1);
    if (next > 0) return next - 1;
  }
  return count > 0 ? count - 1 : 0;
}

// Store one highlight from the pop-up; the notice when the table is full.
void store_highlight(uint64_t start, uint64_t end, const char* note) {
  if (!highlight_add(start, end, note)) annotations_limit_notice();
  reader_notes_changed();
}

// The "Note" button: false when the keyboard was cancelled.
bool ask_note(const char* prompt, char* note) {
  if (!ui_keyboard_input(prompt, std::strlen(prompt), note, kNoteBufferSize, "", 0, false)) return false;
  note[kNoteBufferSize - 1] = 0;
  return true;
}

void present_and_wait(WaitResult* result) {
  appearance_apply(false);
  event_code_handle(result);
}

void run_text_selection(const WaitResult& press) {
  ReaderState& r = reader_state();
  const uint64_t start_page = r.current_page;
  OptionalIndex first = reader_word_at_point(start_page, static_cast<int32_t>(press.x), static_cast<int32_t>(press.y));
  if (!first.present) return;
  OptionalIndex last =
      reader_word_at_point(start_page, static_cast<int32_t>(press.end_x), static_cast<int32_t>(press.end_y));
  uint64_t lo = first.index, hi = last.present ? last.index : lo;
  if (lo > hi) std::swap(lo, hi);
  int32_t w = screen_width();
  for (;;) {
    app_state().refresh_mode = kRefreshScreen;
    SelectionView view = selection_draw_words(lo, hi, static_cast<int32_t>(press.y));
    WaitResult t;
    present_and_wait(&t);
    if (t.code != kEventTap) break;
    int tx = static_cast<int>(t.x), ty = static_cast<int>(t.y);
    int32_t ex = static_cast<int32_t>(t.end_x), ey = static_cast<int32_t>(t.end_y);
    if (view.lo_handle && near(view.lo_x, view.lo_y, tx, ty)) {
      OptionalIndex moved = reader_word_at_point(r.current_page, ex, ey);
      if (moved.present) lo = moved.index;
      if (lo > hi) std::swap(lo, hi);
      continue;
    }
    if (view.hi_handle && near(view.hi_x, view.hi_y, tx, ty)) {
      OptionalIndex moved = reader_word_at_point(r.current_page, ex, ey);
      if (moved.present) hi = moved.index;
      if (lo > hi) std::swap(lo, hi);
      continue;
    }
    int box_y = view.box_y;
    if (ty >= box_y && ty < box_y + kSelectionTopBand) {
      if (tx > w - kSelectionNextFromRight && r.current_page + 1 < layout().page_count) {
        r.current_page++;
        hi = last_word_of_page(r.current_page);
        continue;
      }
      break;
    }
    if (ty < box_y + kSelectionTopBand || ty > box_y + kSelectionButtonsBottom) break;
    int button = selection_button_at(tx, w);
    char joined[kSelectionTextSize];
    std::string_view text = words_join_range(lo, hi + 1, joined, sizeof joined);
    if (button == kSelectHighlight) {
      store_highlight(lo, hi + 1, "");
    } else if (button == kSelectNote) {
      char note[kNoteBufferSize];
      if (ask_note("Note", note)) store_highlight(lo, hi + 1, note);
    } else if (button == kSelectDictionary || button == kSelectSearch) {
      // Back on the page the selection began first: a search may then jump
      // to a hit, and that jump must stand.
      r.current_page = start_page;
      if (button == kSelectDictionary) reader_dictionary_popup(text.data(), text.size());
      else reader_search_screen(text.data(), text.size());
      return;
    }
    break;
  }
  r.current_page = start_page;
}

void run_pdf_selection(const WaitResult& press) {
  ReaderState& r = reader_state();
  const int32_t page = static_cast<int32_t>(r.current_page);
  int left = 0, top = 0, right = 0, bottom = 0;
  char word[kSelectionPdfWordSize];
  if (!pdf_word_at_point(page, static_cast<int>(press.x), static_cast<int>(press.y), &left, &top, &right, &bottom,
                         word, sizeof word) ||
      word[0] == 0)
    return;
  int32_t w = screen_width(), h = screen_height();
  app_state().refresh_mode = kRefreshScreen;
  reader_draw_page();
  fb_fill_rect(left, bottom - kPdfBar, right - left, kPdfBar, 0);
  int box_y = selection_box_y(static_cast<int>(press.y), h);
  char quote[kSelectionPdfQuoteSize];
  text_quote(quote, sizeof quote, word, std::strlen(word));
  selection_draw_box(box_y, quote, w - 2 * kQuoteX, false);
  WaitResult t;
  present_and_wait(&t);
  if (t.code != kEventTap) return;
  int tx = static_cast<int>(t.x), ty = static_cast<int>(t.y);
  if (ty < box_y + kSelectionPdfButtonsTop || ty > box_y + kSelectionPdfButtonsBottom) return;
  int button = selection_button_at(tx, w);
  if (button == kSelectHighlight) {
    int32_t x0, y0, x1, y1;
    fixed_screen_to_page(left, top, &x0, &y0);
    fixed_screen_to_page(right, bottom, &x1, &y1);
    char note[kRectNoteSize];
    selection_rect_note(note, sizeof note, x0, y0, x1, y1, word);
    store_highlight(static_cast<uint64_t>(page), static_cast<uint64_t>(page) + 1, note);
  } else if (button == kSelectNote) {
    char note[kNoteBufferSize];
    if (ask_note("Note on this page", note)) store_highlight(static_cast<uint64_t>(page), static_cast<uint64_t>(page) + 1, note);
  } else if (button == kSelectDictionary) {
    reader_dictionary_popup(word, std::strlen(word));
  } else if (button == kSelectSearch) {
    reader_search_screen(word, std::strlen(word));
  }
}

}  // namespace

int selection_box_y(int anchor_y, int height) {
  return anchor_y > height / 2 ? kSelectionBoxTopY : height - kSelectionBoxFromBottom;
}

int selection_button_at(int x, int width) {
  int bw = button_width(width);
  if (bw < 1 || x < kButtonColumnsFrom) return kSelectNone;
  int column = (x - kButtonColumnsFrom) / bw;
  return column < kButtonCount ? column : kSelectNone;
}

char* selection_rect_note(char* out, size_t capacity, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                          const char* text) {
  int n = std::snprintf(out, capacity, "@r%d,%d,%d,%d|%s", x0, y0, x1, y1, text);
  if (n < 0 || static_cast<size_t>(n) >= capacity) out[0] = 0;
  return out;
}

void selection_draw_box(int box_y, const char* quote, int quote_width, bool next_page) {
  int w = screen_width();
  fb_fill_rect(kBoxX, box_y, w - 2 * kBoxX, kSelectionBoxHeight, 255);
  fb_rect_outline(kBoxX, box_y, w - 2 * kBoxX, kSelectionBoxHeight, kBoxFrame);
  ui_draw_text_fitted(quote, 0, kQuoteSize, kQuoteX, box_y + kQuoteLift, quote_width);
  if (next_page) {
    static const char kNext[] = "Next page";
    float nw = text_width(kNext, kStyleUiSemibold, kNextSize);
    text_draw(kNext, kStyleUiSemibold, kNextSize, static_cast<float>(w - kNextFromRight) - nw,
              static_cast<float>(box_y + kNextLift));
  }
  int bw = button_width(w);
  for (int i = 0; i < kButtonCount; i++) {
    fb_rect_outline(kButtonsLeft + i * bw, box_y + kButtonTop, bw - kButtonGap, kButtonHeight, kButtonFrame);
    ui_draw_text_fitted(kButtonLabels[i], 0, kLabelSize, kLabelX + i * bw, box_y + kLabelLift, bw - kLabelSpare);
  }
}

SelectionView selection_draw_words(uint64_t lo, uint64_t hi, int32_t press_y) {
  const ReaderState& r = reader_state();
  SelectionView view = {};
  // The band is drawn as a highlight the page already knows how to draw;
  // it is gone again before anything can save the notes.
  bool added = highlight_add(lo, hi + 1, "") != 0;
  reader_draw_page();
  if (added) highlight_delete(highlight_count() - 1);
  float size = static_cast<float>(layout().params.font_size);
  WordRect a = reader_word_rect(r.current_page, lo);
  if (a.found) {
    draw_handle(a.x, a.y, size);
    view.lo_handle = true;
    view.lo_x = a.x;
    view.lo_y = a.y + kHandleDrop;
  }
  WordRect b = reader_word_rect(r.current_page, hi);
  if (b.found) {
    draw_handle(b.x + b.w, b.y, size);
    view.hi_handle = true;
    view.hi_x = b.x + b.w;
    view.hi_y = b.y + kHandleDrop;
  }
  float anchor = b.found ? b.y : static_cast<float>(press_y);
  view.box_y = selection_box_y(static_cast<int>(anchor), screen_height());
  char joined[kSelectionTextSize];
  std::string_view text = words_join_range(lo, hi + 1, joined, sizeof joined);
  char quote[kSelectionQuoteSize];
  text_quote(quote, sizeof quote, text.data(), text.size());
  selection_draw_box(view.box_y, quote, screen_width() - 340, r.current_page + 1 < layout().page_count);
  return view;
}

void annotations_limit_notice() { ui_message_wait(kLimitText, std::strlen(kLimitText), kLimitNoticeMs); }

void reader_selection_run(const WaitResult& press) {
  if (!reader_state().book_open) return;
  if (book_is_fixed_layout()) run_pdf_selection(press);
  else run_text_selection(press);
}
