// The reader's share of the main loop. See loop.h.
#include "reader/loop.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "book/book.h"
#include "book/position.h"
#include "display/framebuffer.h"
#include "library/records.h"
#include "platform/unsaved.h"
#include "reader/gestures.h"
#include "reader/layout.h"
#include "reader/open.h"
#include "reader/page_draw.h"
#include "reader/progress.h"
#include "reader/saved_layout.h"
#include "state/settings.h"
#include "ui/app_state.h"
#include "ui/appearance.h"
#include "ui/toast.h"
#include "ui/ui_state.h"
#include "ui/wait.h"

namespace {

// The page shown before an edge press turned it (or followed a link), so a
// press that turns out to be a long press or a swipe can be undone. Kept
// apart from ReaderState.back_page, which the top bar's "Back" uses.
struct EdgeUndo {
  uint64_t page = 0;
  bool present = false;
  bool turned = false;
  OptionalIndex back_page = {};  // before a link the press followed set it
};
EdgeUndo g_edge;
bool g_place_warned = false;  // the reader was told once this run that its place is not saved

// A place that is not kept is worth telling once, not at every page.
void report_unsaved_place(int err) {
  if (g_place_warned) return;
  g_place_warned = true;
  char text[kToastTextMax + 1];
  std::snprintf(text, sizeof text, "Could not save your place: %s.", unsaved_reason_text(err));
  ui_message_box(text, std::strlen(text));
}

int refresh_mode_for(uint8_t pq) {
  switch (pq) {
    case 0: return kRefreshFastest;
    case 2: return kRefreshSharpest;
    default: return kRefreshBalanced;
  }
}

}  // namespace

void reader_loop_draw() {
  app_state().refresh_mode = refresh_mode_for(ui_state().pq);
  display_frame_begin(0);
  page_cache_use_next();
  reader_draw_page();
}

void reader_save_page_change() {
  ReaderState& r = reader_state();
  if (!r.page_changed || !r.book_open) return;
  r.page_changed = 0;
  int32_t size = book_is_fixed_layout() ? settings().font : static_cast<int32_t>(layout().params.font_size);
  if (!position_save(r.book_path, reader_position_word(), size)) report_unsaved_place(errno);
  else library_save_pending();  // there is room again: what failed before is saved now
  if (r.page_turns % kProgressEveryTurns == 0 && library_update_progress()) library_write();
}

void reader_write_fresh_layout() {
  const ReaderState& r = reader_state();
  Layout& lay = layout();
  if (!lay.dirty || !r.book_open || book_is_fixed_layout() || lay.line_count == 0) return;
  layout_save(r.book_path, r.file_key);
}

void reader_loop_after_present() {
  reader_save_page_change();
  reader_write_fresh_layout();
}

EventCode reader_loop_wait(WaitResult* result) {
  page_cache_fill();
  AppState& app = app_state();
  int32_t w = screen_width(), h = screen_height();
  input_set_edge_zone(w / 4, h / 10, h - kEdgeZoneBottomInset);
  app.main_wait = true;
  EventCode code = event_code_handle(result);
  app.main_wait = false;
  input_set_edge_zone(0, 0, 0);
  return code;
}

void reader_loop_dispatch(const WaitResult& result) {
  ReaderState& r = reader_state();
  int32_t w = screen_width();
  switch (result.code) {
    case kEventEdgePress: {
      g_edge = {r.current_page, true, false, r.back_page};
      if (!reader_follow_link(static_cast<int32_t>(result.x), static_cast<int32_t>(result.y))) {
        reader_page_turn(static_cast<int32_t>(result.x) >= w / 4);
        g_edge.turned = true;
      }
      return;
    }
    case kEventEdgeRelease: {
      if (g_edge.present) {
        if (r.current_page != g_edge.page) r.page_changed = 1;
        r.current_page = g_edge.page;
        if (g_edge.turned && r.page_turns > 0) r.page_turns--;
        if (!g_edge.turned) r.back_page = g_edge.back_page;
      }
      g_edge = {};
      reader_bump_generation();
      WaitResult tap = result;
      tap.code = kEventTap;
      r.page_turned = 0;
      reader_handle_touch(tap);
      return;
    }
    case kEventTap:
      g_edge = {};
      r.page_turned = 0;
      reader_handle_touch(result);
      if (!r.page_turned) reader_bump_generation();
      return;
    case kEventBack:
      g_edge = {};
      reader_bump_generation();
      library_close_book();
      return;
    case kEventKey:
    case kEventChar:
      // A page key turns exactly one page: unlike an edge press it never
      // follows a link. Other keys do nothing in the reader.
      if (int step = input_page_step(result)) {
        g_edge = {};
        reader_page_turn(step > 0);
      }
      return;
    default:
      g_edge = {};
      reader_bump_generation();
      return;
  }
}

EventCode reader_loop_pass() {
  reader_loop_draw();
  appearance_apply(!app_state().screen_presented);
  app_state().screen_presented = true;
  reader_loop_after_present();
  WaitResult result;
  EventCode code = reader_loop_wait(&result);
  if (code != kEventHostRelease) reader_loop_dispatch(result);
  return code;
}
