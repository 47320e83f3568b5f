// The reader's top bar. See top_bar.h.
#include "reader/top_bar.h"

#include <cstdio>
#include <cstring>

#include "book/book.h"
#include "display/framebuffer.h"
#include "display/text.h"
#include "reader/book_menu.h"
#include "reader/navigation.h"
#include "reader/open.h"
#include "reader/page_draw.h"
#include "reader/progress.h"
#include "reader/search.h"
#include "reader/text_options.h"
#include "ui/app_state.h"
#include "ui/appearance.h"
#include "ui/settings_entry.h"
#include "ui/status_bar.h"
#include "ui/text_fit.h"
#include "ui/wait.h"

namespace {

constexpr int kColumns = 6;
constexpr const char* kLabels[kColumns] = {"Library", "Back", "Go To", "Aa", "Search", "More"};
constexpr int kTextOptionsColumn = 3;  // "Aa", in the semibold face
constexpr int kRuleInset = 32;
constexpr int kRuleGrey = 150;
constexpr int kTrackHeight = 4;
constexpr int kKnobBox = 32;  // accent square centred on the knob
constexpr int kBottomRuleHeight = 2;

// Jump between the current page and the back page; the back page stays set.
void swap_back_page() {
  ReaderState& r = reader_state();
  if (!r.back_page.present) return;
  uint64_t here = r.current_page;
  r.current_page = r.back_page.index;
  r.back_page = {here, 1};
  r.page_changed = 1;
}

}  // namespace

TopBarAction top_bar_hit(int32_t x, int32_t y, int32_t width) {
  if (y >= kTopBarHeight) return kTopBarClose;
  if (y < kTopBarStatusBottom) return kTopBarQuickSettings;
  if (y >= kTopBarSliderTop) return kTopBarSlider;
  if (y >= kTopBarProgressTop) return kTopBarBackJump;
  int32_t column_width = width / kColumns;
  int32_t column = column_width > 0 ? x / column_width : 0;
  if (x < 0) column = 0;
  if (column > kColumns - 1) column = kColumns - 1;
  static constexpr TopBarAction kByColumn[kColumns] = {kTopBarLibrary,     kTopBarBackJump, kTopBarGoTo,
                                                       kTopBarTextOptions, kTopBarSearch,   kTopBarMore};
  return kByColumn[column];
}

char* top_bar_progress_text(char* out, size_t capacity, uint64_t current, uint64_t count, bool has_back,
                            uint64_t back) {
  unsigned long long percent = count < 2 ? 100 : (current * 100 + 100) / count;
  int n;
  if (has_back) {
    n = std::snprintf(out, capacity, "%llu%%   \xC2\xB7   Page %llu of %llu   \xC2\xB7   back to %llu", percent,
                      static_cast<unsigned long long>(current + 1), static_cast<unsigned long long>(count),
                      static_cast<unsigned long long>(back + 1));
  } else {
    n = std::snprintf(out, capacity, "%llu%%   \xC2\xB7   Page %llu of %llu", percent,
                      static_cast<unsigned long long>(current + 1), static_cast<unsigned long long>(count));
  }
  if (n < 0 || static_cast<size_t>(n) >= capacity) out[0] = '\0';
  return out;
}

uint64_t top_bar_slider_page(int32_t x, uint64_t count, int32_t width) {
  if (count < 2) return 0;
  int32_t lo = kTopBarSideMargin, hi = width - kTopBarSideMargin;
  if (hi <= lo) return 0;
  if (x < lo) x = lo;
  if (x > hi) x = hi;
  const uint64_t track = static_cast<uint64_t>(hi - lo);
  return ((count - 1) * static_cast<uint64_t>(x - lo) + track / 2) / track;
}

uint64_t top_bar_slider_drag(int32_t start_x, int32_t end_x, uint64_t current, uint64_t count, int32_t width) {
  uint64_t page = top_bar_slider_page(end_x, count, width);
  // Knob positions are whole pixels: with more pages than pixels the knob of
  // the current page lies nearer to the page before it.
  if (end_x > start_x && page < current) page = current < count ? current : page;
  if (end_x < start_x && page > current) page = current;
  return page;
}

void top_bar_draw() {
  const ReaderState& r = reader_state();
  int32_t w = screen_width();
  uint64_t count = reader_page_count();
  app_state().refresh_mode = kRefreshScreen;
  reader_draw_page();
  fb_fill_rect(0, 0, w, kTopBarHeight, 255);
  ui_draw_status_bar();

  int32_t column_width = w / kColumns;
  for (int i = 0; i < kColumns; i++) {
    int style = i == kTextOptionsColumn ? kStyleUiSemibold : kStyleUi;
    float tw = text_width(kLabels[i], style, kTopBarLabelSize);
    float x = static_cast<float>(column_width * i) + (static_cast<float>(column_width) - tw) * 0.5f;
    text_draw(kLabels[i], style, kTopBarLabelSize, x, kTopBarLabelBaseline);
  }
  fb_fill_rect(kRuleInset, kTopBarRuleY, w - 2 * kRuleInset, 1, kRuleGrey);

  char progress[kTopBarProgressMax];
  top_bar_progress_text(progress, sizeof progress, r.current_page, count, r.back_page.present != 0,
                        r.back_page.index);
  ui_draw_text_fitted(progress, 0, kTopBarProgressSize, kTopBarSideMargin, kTopBarProgressBaseline,
                      w - 2 * kTopBarSideMargin);

  int32_t track = w - 2 * kTopBarSideMargin;
  fb_fill_rect(kTopBarSideMargin, kTopBarTrackY, track, kTrackHeight, 0);
  fb_set_class_rect(kTopBarSideMargin, kTopBarTrackY, track, kTrackHeight, kPixelAccent);
  int64_t k = count < 2 ? 0 : static_cast<int64_t>(track) * static_cast<int64_t>(r.current_page) /
                                  static_cast<int64_t>(count - 1);
  fb_disc_aa(static_cast<float>(kTopBarSideMargin + k), kTopBarKnobY, kTopBarKnobRadius, 0.0f, 0);
  fb_set_class_rect(static_cast<int>(kTopBarSideMargin + k) - kKnobBox / 2, kTopBarKnobY - kKnobBox / 2, kKnobBox,
                    kKnobBox, kPixelAccent);
  fb_fill_rect(0, kTopBarBottomRuleY, w, kBottomRuleHeight, 0);
}

void reader_top_bar() {
  for (;;) {
    top_bar_draw();
    appearance_apply(false);
    WaitResult result;
    if (event_code_handle(&result) != kEventTap) continue;
    // Escape closes the bar, as a tap below it does; the top left is
    // "Library", which would close the book.
    if (event_code_tap_was_back()) return;
    ReaderState& r = reader_state();
    int32_t w = screen_width();
    switch (top_bar_hit(static_cast<int32_t>(result.x), static_cast<int32_t>(result.y), w)) {
      case kTopBarClose:
        return;
      case kTopBarQuickSettings:
        ui_open_quick_settings();
        break;
      case kTopBarBackJump:
        swap_back_page();
        break;
      case kTopBarSlider: {
        // A drag ends where the finger was lifted, wherever that is.
        uint64_t page = top_bar_slider_drag(static_cast<int32_t>(result.x), static_cast<int32_t>(result.end_x),
                                            r.current_page, reader_page_count(), w);
        r.back_page = {r.current_page, 1};
        if (page != r.current_page) r.page_changed = 1;
        r.current_page = page;
        break;
      }
      case kTopBarLibrary:
        library_close_book();
        return;
      case kTopBarGoTo:
        reader_navigation_panel(0);
        return;
      case kTopBarTextOptions:
        reader_text_options_panel();
        break;
      case kTopBarSearch:
        reader_search_screen("", 0);
        return;
      case kTopBarMore:
        book_menu_screen();
        return;
    }
  }
}
