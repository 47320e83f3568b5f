// A bought book's arrival. See arrival.h.
//
// The box waits in 500 ms steps: with "Open it at the cover" the book opens
// by itself once four whole seconds of the monotonic clock (the test
// platform's fake one in tests) have begun since the box showed.
#include "store/arrival.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "book/book.h"
#include "book/cover.h"
#include "book/images.h"
#include "display/framebuffer.h"
#include "display/text.h"
#include "library/home.h"
#include "library/view.h"
#include "platform/device.h"
#include "platform/text.h"
#include "reader/open.h"
#include "store/orders.h"
#include "ui/app_state.h"
#include "ui/appearance.h"
#include "ui/header.h"
#include "ui/text_fit.h"
#include "ui/ui_state.h"
#include "ui/wait.h"

namespace {

constexpr int kBoxX = 72;
constexpr int kTextX = 128;
constexpr int kThankYouOffset = 116;
constexpr int kTitleOffset = 200;
constexpr int kTextSize = 54;
constexpr int kLineHeight = 62;
constexpr int kAfterTitleGap = 10;
constexpr int kButtonsOffset = 360;
constexpr int kButtonTextOffset = 434;
constexpr size_t kTitleShownMax = 299;

int64_t whole_seconds() { return static_cast<int64_t>(std::floor(clock_ms() / 1000)); }

void draw_centred(const char* text, int style, int x, int w, int baseline) {
  float tw = text_width(text, style, kTextSize);
  text_draw(text, style, kTextSize, x + (w - tw) / 2, static_cast<float>(baseline));
}

// The cover of the opened EPUB over the whole screen until a tap.
void show_cover(const char* path) {
  int w = screen_width(), h = screen_height();
  std::unique_ptr<uint8_t[]> cover(new (std::nothrow) uint8_t[static_cast<size_t>(w) * h]);
  if (!cover || !epub_cover(path, cover.get(), w, h)) return;
  for (;;) {
    app_state().refresh_mode = kRefreshScreen;
    fb_clear();
    fb_blit(cover.get(), w, h, 0, 0);
    fb_set_class_rect(0, 0, w, h, 1);
    appearance_apply(true);
    WaitResult r;
    EventCode code = event_code_handle(&r);
    if (code != kEventHandled) return;
  }
}

}  // namespace

std::string_view store_arrival_title(std::string_view title) {
  size_t dot = title.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || title.size() - dot > 5) return title;
  return title.substr(0, dot);
}

ArrivalHit store_arrival_hit(int x, int y, ArrivalButtons row, int width, bool keep) {
  if (keep) return kArrivalLibrary;
  if (y >= row.top - kArrivalBand && y < row.top + row.height + kArrivalBand) {
    return x <= width / 2 ? kArrivalLibrary : kArrivalOpen;
  }
  return kArrivalNone;
}

ArrivalButtons store_purchase_done_dialog(std::string_view title) {
  int w = screen_width(), h = screen_height();
  app_state().refresh_mode = kRefreshScreen;
  display_frame_begin(0);
  library_home_covers_at_once(true);
  library_home_draw();
  library_home_covers_at_once(false);
  int y = (h - kArrivalBoxHeight) / 2;
  fb_fill_rect(kBoxX, y, w - 2 * kBoxX, kArrivalBoxHeight, 255);
  fb_rect_outline(kBoxX, y, w - 2 * kBoxX, kArrivalBoxHeight, 4);
  int text_width_max = w - 2 * kTextX;
  ui_draw_fitted_title("Thank you", kTextX, y + kThankYouOffset, text_width_max);
  std::string_view shown = store_arrival_title(title);
  shown = shown.substr(0, text_utf8_cut(shown.data(), shown.size(), kTitleShownMax));
  int after = ui_draw_wrapped_text(shown.data(), shown.size(), 2, kTextSize, kTextX, y + kTitleOffset,
                                   text_width_max, kLineHeight);
  static const char kInLibrary[] = "is now in your library.";
  ui_draw_wrapped_text(kInLibrary, sizeof kInLibrary - 1, 0, kTextSize, kTextX, after + kAfterTitleGap,
                       text_width_max, kLineHeight);
  ArrivalButtons row = {y + kButtonsOffset, kArrivalButtonHeight};
  int baseline = y + kButtonTextOffset;
  if (ui_state().buy) {
    fb_rect_outline(kTextX, row.top, text_width_max, row.height, 4);
    draw_centred("Done", kStyleUiSemibold, kTextX, text_width_max, baseline);
  } else {
    int bw = (w - 288) / 2;
    fb_rect_outline(kTextX, row.top, bw, row.height, 2);
    draw_centred("Library", kStyleUi, kTextX, bw, baseline);
    fb_rect_outline(160 + bw, row.top, bw, row.height, 4);
    draw_centred("Open book", kStyleUiSemibold, 160 + bw, bw, baseline);
  }
  return row;
}

void store_book_arrived_screen(std::string_view path, std::string_view title) {
  store_book_arrived = true;
  library_view().search[0] = 0;
  library_home_set_page(0);
  library_rescan();
  AppState& app = app_state();
  app.screen = kScreenHome;
  bool keep = ui_state().buy;
  bool open = false;
  for (bool shown = false; !shown;) {
    ArrivalButtons row = store_purchase_done_dialog(title);
    appearance_apply(true);
    int64_t deadline = whole_seconds() + kArrivalDelayS;
    for (;;) {
      WaitResult r;
      EventCode code = input_wait_events(&r, kArrivalWaitMs);
      if (code == kEventHandled) break;  // redraw with a new deadline
      if (code == kEventTap) {
        ArrivalHit hit = store_arrival_hit(static_cast<int>(r.x), static_cast<int>(r.y), row, screen_width(), keep);
        if (hit != kArrivalNone) {
          open = hit == kArrivalOpen;
          shown = true;
          break;
        }
      }
      if (!keep && whole_seconds() >= deadline) {
        open = true;
        shown = true;
        break;
      }
    }
  }
  if (open) {
    std::string book(path);
    reader_open_book(book.c_str(), book.size());
    int32_t iw = 0, ih = 0;
    if (reader_state().book_open && !book_is_fixed_layout() && !image_word_size(0, &iw, &ih)) {
      show_cover(book.c_str());
    }
  }
  app.screen_presented = false;
}
