// Page drawing and the page image cache. See page_draw.h.
#include "reader/page_draw.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "book/book.h"
#include "book/fixed.h"
#include "book/highlight_rect.h"
#include "book/images.h"
#include "book/notes.h"
#include "display/framebuffer.h"
#include "display/input.h"
#include "display/text.h"
#include "reader/layout.h"
#include "reader/line_geometry.h"
#include "reader/open.h"
#include "ui/app_state.h"
#include "ui/ui_state.h"

namespace {

constexpr int kHighlightGrey = 205;
constexpr int kPdfHighlightGrey = 200;
constexpr int kErrorTextSize = 28;
constexpr int kErrorTextX = 48;
constexpr int kErrorBaseline = 300;
constexpr int kListNumberGap = 8;
constexpr int kListNumberMinX = 2;
constexpr uint64_t kWordsPerHour = 15000;

struct PageDrawModule {
  PageImageCache slots[2] = {};
  bool use_cache = false;
  uint64_t renders = 0;
};
PageDrawModule g_draw;

uint64_t snapshot_length() {
  return 2ull * static_cast<uint64_t>(screen_width()) * static_cast<uint64_t>(screen_height());
}

bool slot_answers(const PageImageCache& s, uint64_t page) {
  return s.valid && s.page == page && s.generation == app_state().page_generation && s.image &&
         s.length == snapshot_length();
}

// The word at k lies under a highlight.
bool word_highlighted(uint64_t k) {
  const Highlight* h = highlight_array();
  for (uint32_t i = 0, n = highlight_count(); i < n; i++) {
    if (h[i].start <= k && k < h[i].end) return true;
  }
  return false;
}

void draw_image_line(const LayoutLine& line) {
  float text_w = layout_text_width();
  int32_t w = 0, h = 0;
  int dw = 0, dh = 0;
  if (image_word_size(line.first_word, &w, &h)) {
    float scale = layout_image_scale(w, h);
    dw = static_cast<int>(scale * static_cast<float>(w));
    dh = static_cast<int>(scale * static_cast<float>(h));
  }
  int x = static_cast<int>((text_w - static_cast<float>(dw)) * 0.5f + static_cast<float>(layout().params.margin));
  int y = static_cast<int>(line.y);
  if (dw > 0 && dh > 0 && image_word_draw(line.first_word, x, y, dw, dh)) {
    fb_set_class_rect(x, y, dw, dh, kPixelPicture);
  }
}

void draw_text_line(const LayoutLine& line, int size) {
  const Word* words = book_words();
  LineWalker walker;
  line_walk_begin(&walker, line);
  LinePiece piece;
  float baseline = line.y;
  while (line_walk_next(&walker, &piece)) {
    const Word& word = words[piece.word];
    if (word_highlighted(piece.word)) {
      fb_fill_rect(static_cast<int>(piece.x - 2.0f), static_cast<int>(baseline - 0.85f * size),
                   static_cast<int>(piece.width + walker.space + 4.0f), static_cast<int>(1.1f * size),
                   kHighlightGrey);
    }
    if (piece.first && word.list_number != 0 && line.first_offset == 0) {
      char number[16];
      std::snprintf(number, sizeof number, "%u.", word.list_number);
      int small = size * 13 / 20;
      float nx = static_cast<float>(layout().params.margin) - kListNumberGap -
                 text_width(number, kStyleRegular, small);
      if (nx < kListNumberMinX) nx = kListNumberMinX;
      text_draw(number, kStyleRegular, small, nx, baseline);
    }
    // An image word inside a text line has no text to show.
    if (word.style == kWordImage) continue;
    if (word.superscript) {
      text_draw(piece.text, piece.style, size * 7 / 10, piece.x, baseline - 0.34f * size);
    } else {
      text_draw(piece.text, piece.style, size, piece.x, baseline);
    }
  }
}

// Draw page into cache slot `which`; false when no buffer could be had.
bool render_into_slot(int which, uint64_t page) {
  PageImageCache& s = g_draw.slots[which];
  uint64_t length = snapshot_length();
  if (!s.image || s.length != length) {
    delete[] s.image;
    s.image = new (std::nothrow) uint8_t[length];
    s.length = s.image ? length : 0;
  }
  s.valid = 0;
  if (!s.image) return false;
  fb_redirect(s.image);
  reader_draw_text_page(page);
  fb_redirect(nullptr);
  s.page = page;
  s.generation = app_state().page_generation;
  s.valid = 1;
  g_draw.renders++;
  return true;
}

bool slot_holds_current(int which, uint64_t page) {
  const PageImageCache& s = g_draw.slots[which];
  return s.valid && s.generation == app_state().page_generation && s.page == page;
}

}  // namespace

char* reader_time_left_text(char* out, size_t capacity, uint64_t words) {
  uint64_t minutes = words / kReadingWordsPerMinute;
  if (words < kWordsPerHour) {
    std::snprintf(out, capacity, "%llu min left", static_cast<unsigned long long>(minutes));
  } else {
    std::snprintf(out, capacity, "%llu h %llu min left", static_cast<unsigned long long>(words / kWordsPerHour),
                  static_cast<unsigned long long>(minutes % 60));
  }
  return out;
}

void reader_draw_footer(uint64_t page, uint64_t count) {
  uint8_t style = ui_state().foot;
  if (style == 3) return;
  uint64_t percent = count == 0 ? 0 : (page * 100 + 100) / count;
  float baseline = static_cast<float>(screen_height() - kFooterLift);
  char left[64] = "";
  if (style == 1 || (style == 0 && book_is_fixed_layout())) {
    std::snprintf(left, sizeof left, "Page %llu of %llu", static_cast<unsigned long long>(page + 1),
                  static_cast<unsigned long long>(count));
  } else if (style == 0) {
    uint64_t total = book_word_count();
    uint64_t first_line, end_line;
    uint64_t words = total;
    if (reader_page_lines(page, &first_line, &end_line)) {
      uint64_t first = layout().lines[first_line].first_word;
      words = first > total ? 0 : total - first;
    }
    reader_time_left_text(left, sizeof left, words);
  }
  if (left[0]) text_draw(left, kStyleUi, kFooterSize, kFooterMargin, baseline);
  char right[32];
  std::snprintf(right, sizeof right, "%llu%%", static_cast<unsigned long long>(percent));
  float w = text_width(right, kStyleUi, kFooterSize);
  text_draw(right, kStyleUi, kFooterSize, static_cast<float>(screen_width() - kFooterMargin) - w, baseline);
}

void reader_draw_text_page(uint64_t page) {
  fb_clear();
  const Layout& lay = layout();
  if (page >= lay.page_count) return;
  uint64_t first, end;
  if (reader_page_lines(page, &first, &end)) {
    int size = static_cast<int>(lay.params.font_size);
    for (uint64_t i = first; i < end; i++) {
      const LayoutLine& line = lay.lines[i];
      if (line_is_image(line)) draw_image_line(line);
      else draw_text_line(line, size);
    }
  }
  reader_draw_footer(page, lay.page_count);
}

void reader_draw_pdf_highlights() {
  uint64_t page = reader_state().current_page;
  const Highlight* h = highlight_array();
  for (uint32_t i = 0, n = highlight_count(); i < n; i++) {
    if (h[i].start != page) continue;
    HighlightRect r;
    highlight_rect_parse(&r, h[i].note, std::strlen(h[i].note));
    if (!r.valid) continue;
    int32_t x0, y0, x1, y1;
    fixed_page_to_screen(r.x0, r.y0, &x0, &y0);
    fixed_page_to_screen(r.x1, r.y1, &x1, &y1);
    fb_darken_rect(x0 - 2, y0 - 2, x1 - x0 + 4, y1 - y0 + 4, kPdfHighlightGrey);
  }
}

OptionalIndex reader_bookmark_on_page() {
  const ReaderState& r = reader_state();
  const Bookmark* marks = bookmark_array();
  for (uint32_t i = 0, n = bookmark_count(); i < n; i++) {
    if (reader_bookmark_page(marks[i]) == r.current_page) return {i, 1};
  }
  return {0, 0};
}

bool reader_page_is_image() {
  if (book_is_fixed_layout()) return true;
  uint64_t first, end;
  if (!reader_page_lines(reader_state().current_page, &first, &end)) return false;
  const Layout& lay = layout();
  for (uint64_t i = first; i < end; i++) {
    if (line_is_image(lay.lines[i])) return true;
  }
  return false;
}

void reader_draw_page() {
  const ReaderState& r = reader_state();
  if (book_is_fixed_layout()) {
    g_draw.use_cache = false;
    if (!book_render_fixed_page(r.current_page)) {
      fb_clear();
      text_draw(book_last_error(), kStyleUi, kErrorTextSize, kErrorTextX, kErrorBaseline);
    }
    reader_draw_pdf_highlights();
    reader_draw_footer(r.current_page, reader_page_count());
  } else if (g_draw.use_cache) {
    g_draw.use_cache = false;
    const uint8_t* snapshot = page_cache_lookup(r.current_page);
    if (snapshot) fb_restore(snapshot);
    else reader_draw_text_page(r.current_page);
  } else {
    reader_draw_text_page(r.current_page);
  }
  if (reader_bookmark_on_page().present) {
    fb_fill_rect(screen_width() - kRibbonRightInset, 0, kRibbonWidth, kRibbonHeight, 0);
  }
}

void page_cache_use_next() { g_draw.use_cache = true; }

uint64_t page_cache_renders() { return g_draw.renders; }

const uint8_t* page_cache_lookup(uint64_t page) {
  for (const PageImageCache& s : g_draw.slots) {
    if (slot_answers(s, page)) return s.image;
  }
  return nullptr;
}

void page_cache_fill() {
  const ReaderState& r = reader_state();
  if (app_state().screen != kScreenReader || !r.book_open) return;
  uint64_t current = r.current_page;
  if (book_is_fixed_layout()) {
    // Fixed-layout pages are drawn ahead into the book core's own cache of
    // drawn screens, next page first.
    uint64_t pages = reader_page_count();
    int32_t w = screen_width(), h = screen_height();
    if (current + 1 < pages) fixed_prefetch_page(static_cast<int32_t>(current + 1), w, h);
    if (input_pending() || current == 0 || current > pages) return;
    fixed_prefetch_page(static_cast<int32_t>(current - 1), w, h);
    return;
  }
  uint64_t count = layout().page_count;
  uint64_t next = current + 1;
  if (next < count && !page_cache_lookup(next)) {
    int which = (current > 0 && slot_holds_current(0, current - 1)) ? 1 : 0;
    if (!render_into_slot(which, next)) return;
  }
  if (input_pending() || current == 0) return;
  uint64_t prev = current - 1;
  if (!page_cache_lookup(prev)) {
    int which = slot_holds_current(1, next) ? 0 : 1;
    render_into_slot(which, prev);
  }
}
