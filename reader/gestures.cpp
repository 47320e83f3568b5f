// Reader gestures, page turns and links. See gestures.h.
#include "reader/gestures.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "book/book.h"
#include "book/epub.h"
#include "book/notes.h"
#include "display/framebuffer.h"
#include "reader/layout.h"
#include "reader/line_geometry.h"
#include "reader/open.h"
#include "reader/page_draw.h"
#include "reader/selection.h"
#include "reader/top_bar.h"
#include "ui/app_state.h"
#include "ui/toast.h"
#include "ui/ui_state.h"

namespace {

constexpr const char* kBookmarkLimitText = "This book has reached its limit of bookmarks.";

void toggle_bookmark() {
  ReaderState& r = reader_state();
  OptionalIndex on_page = reader_bookmark_on_page();
  if (on_page.present) {
    bookmark_delete(static_cast<uint32_t>(on_page.index));
  } else {
    char label[32];
    std::snprintf(label, sizeof label, "Page %llu", static_cast<unsigned long long>(r.current_page + 1));
    bool fixed = book_is_fixed_layout();
    uint64_t pos = fixed ? r.current_page : reader_page_first_word(r.current_page);
    if (!bookmark_add(pos, label, fixed ? kBookmarkPage : kBookmarkWord)) {
      ui_message_wait(kBookmarkLimitText, std::strlen(kBookmarkLimitText), kBookmarkLimitWaitMs);
    }
  }
  reader_notes_changed();
}

// The line of page whose centre is nearest to y, within 2 x size.
bool nearest_line(uint64_t page, int32_t y, uint64_t* found) {
  uint64_t first, end;
  if (!reader_page_lines(page, &first, &end)) return false;
  const Layout& lay = layout();
  float size = static_cast<float>(lay.params.font_size);
  float best = 2.0f * size;
  bool any = false;
  for (uint64_t i = first; i < end; i++) {
    float centre = lay.lines[i].y - 0.35f * size;
    float d = std::fabs(centre - static_cast<float>(y));
    if (d < best) {
      best = d;
      *found = i;
      any = true;
    }
  }
  return any;
}

}  // namespace

void reader_page_turn(bool forward) {
  ReaderState& r = reader_state();
  uint64_t count = reader_page_count();
  if (forward) {
    if (r.current_page + 1 < count) r.current_page++;
  } else if (r.current_page > 0) {
    r.current_page--;
  }
  r.page_turns++;
  r.page_turned = 1;
  r.page_changed = 1;
  int32_t refresh = ui_state().refresh;
  if (refresh >= 1 && r.page_turns % static_cast<uint64_t>(refresh) == 0) app_state().screen_presented = false;
}

WordRect reader_word_rect(uint64_t page, uint64_t word) {
  WordRect out = {0, 0, 0, 0};
  uint64_t first, end;
  if (!reader_page_lines(page, &first, &end)) return out;
  const Layout& lay = layout();
  for (uint64_t i = first; i < end; i++) {
    const LayoutLine& line = lay.lines[i];
    if (word < line.first_word || word >= line.end_word || line_is_image(line)) continue;
    LineWalker walker;
    line_walk_begin(&walker, line);
    LinePiece piece;
    while (line_walk_next(&walker, &piece)) {
      if (piece.word == word) return {piece.x, line.y, piece.width, 1};
    }
  }
  return out;
}

OptionalIndex reader_word_at_point(uint64_t page, int32_t x, int32_t y) {
  uint64_t index;
  if (!nearest_line(page, y, &index)) return {0, 0};
  const LayoutLine& line = layout().lines[index];
  if (line_is_image(line)) return {line.first_word, 1};
  LineWalker walker;
  line_walk_begin(&walker, line);
  LinePiece piece;
  OptionalIndex last = {0, 0};
  while (line_walk_next(&walker, &piece)) {
    if (piece.x + piece.width >= static_cast<float>(x)) return {piece.word, 1};
    last = {piece.word, 1};
  }
  return last;
}

bool reader_follow_link(int32_t x, int32_t y) {
  ReaderState& r = reader_state();
  if (book_is_fixed_layout() || !r.book_open) return false;
  uint64_t first, end;
  if (!reader_page_lines(r.current_page, &first, &end)) return false;
  int32_t w = screen_width();
  float slop = (x >= w / 4 && x < w - w / 4) ? kLinkSlopMiddle : kLinkSlopEdge;
  const Layout& lay = layout();
  float size = static_cast<float>(lay.params.font_size);
  const Word* words = book_words();
  float fx = static_cast<float>(x), fy = static_cast<float>(y);
  for (uint64_t i = first; i < end; i++) {
    const LayoutLine& line = lay.lines[i];
    if (line_is_image(line)) continue;
    if (!(line.y - 1.15f * size <= fy && fy <= line.y + 0.3f * size)) continue;
    LineWalker walker;
    line_walk_begin(&walker, line);
    LinePiece piece;
    while (line_walk_next(&walker, &piece)) {
      uint32_t link = words[piece.word].link;
      if (link == 0 || fx < piece.x - slop || fx > piece.x + piece.width + slop) continue;
      int64_t target = book_link_target(link);
      if (target < 0) return false;
      uint64_t page = reader_page_of_offset(static_cast<uint64_t>(target));
      if (page == r.current_page) return false;
      r.back_page = {r.current_page, 1};
      r.current_page = page;
      r.page_changed = 1;
      return true;
    }
  }
  return false;
}

void reader_handle_touch(const WaitResult& t) {
  int32_t w = screen_width(), h = screen_height();
  int32_t x = static_cast<int32_t>(t.x), y = static_cast<int32_t>(t.y);
  int32_t ex = static_cast<int32_t>(t.end_x), ey = static_cast<int32_t>(t.end_y);
  uint32_t d = t.duration_ms;
  if (y > h - kFooterTapBand && x < w / 3 && d <= kLongPressMs) {
    UiState& ui = ui_state();
    ui.foot = static_cast<uint8_t>((ui.foot + 1) % 4);
    ui_state_write();
    return;
  }
  if (d <= kLongPressMs && y < kBookmarkCorner && x > w - kBookmarkCorner) {
    toggle_bookmark();
    return;
  }
  if (d > kLongPressMs) {
    reader_selection_run(t);
    return;
  }
  if (y < h / 10) {
    reader_top_bar();
    return;
  }
  int32_t dx = std::abs(x - ex), dy = std::abs(y - ey);
  if (dx < kLinkTapSlop && dy < kLinkTapSlop && reader_follow_link(x, y)) return;
  if (dx > kSwipeMinPx && dy < dx) {
    reader_page_turn(ex < x);
    return;
  }
  reader_page_turn(x >= w / 4);
}
