// The main loop. See main_loop.h. The reader's own steps (drawing from its
// page cache, saving the position, pre-drawing neighbours with the edge zone
// on, page turns and links) live in reader/loop; this module only sequences
// them and handles what belongs to every top-level screen.
#include "app/main_loop.h"

#include <cstring>
#include <vector>

#include "app/desktop_open.h"
#include "app/screenshot.h"
#include "audio/engine.h"
#include "book/book.h"
#include "display/framebuffer.h"
#include "library/cover.h"
#include "library/home.h"
#include "library/paper.h"
#include "library/records.h"
#include "platform/device.h"
#include "platform/platform.h"
#include "reader/loop.h"
#include "reader/open.h"
#include "store/home.h"
#include "ui/app_state.h"
#include "ui/appearance.h"
#include "ui/toast.h"
#include "ui/ui_state.h"
#include "ui/wait.h"

namespace {

constexpr int kAudioFollowMs = 5000;  // as often as the engine saves its place
constexpr const char* kBatteryLowText = "Battery low. Please charge.";

struct LoopState {
  bool battery_toast = false;  // draw the warning over the next screen
};

LoopState g_loop;

// Fill in the home screen's queued cover tiles one at a time, polling for
// input before each; true when a gesture arrived (it is in out, already
// through the shared handling) and the rest of the queue was dropped.
bool drain_cover_tiles(WaitResult* out) {
  int count = 0;
  const TileLoad* queue = cover_tile_queue(&count);
  if (count <= 0 || !queue) return false;
  std::vector<TileLoad> tiles(queue, queue + count);
  AppState& app = app_state();
  app.main_wait = true;
  bool interrupted = false;
  std::vector<uint8_t> pixels;
  for (const TileLoad& tile : tiles) {
    WaitResult r{};
    r.code = input_wait_gesture_timeout(&r.x, &r.y, &r.end_x, &r.end_y, &r.duration_ms, kCoverPollMs);
    if (r.code != kEventTimeout) {
      // Quit saves and ends here; dropped files and theme changes are
      // handled as in every other wait.
      event_code_apply(&r);
      *out = r;
      interrupted = true;
      break;
    }
    pixels.assign(static_cast<size_t>(tile.w) * tile.h, 255);
    uint64_t size = pixels.size();
    size_t path_length = strnlen(tile.path, sizeof tile.path);
    if (cover_get(tile.path, path_length, tile.kind, tile.w, tile.h, pixels.data(), &size, true) != 1) continue;
    int x = static_cast<int>(tile.x), y = static_cast<int>(tile.y);
    int w = static_cast<int>(tile.w), h = static_cast<int>(tile.h);
    fb_blit(pixels.data(), w, h, x, y);
    fb_set_class_rect(x, y, w, h, kPixelPicture);
    fb_rect_outline(x, y, w, h, 1);
    if (tile.new_band) cover_new_band_draw(x, y, w);
    if (!screenshot_mode().active) appearance_apply(false);
  }
  cover_tile_queue_clear();
  input_set_timeout(0);
  app.main_wait = false;
  return interrupted;
}

void forget_back_page() { reader_state().back_page = OptionalIndex{0, 0}; }

}  // namespace

void app_loop_battery() {
  AppState& app = app_state();
  int32_t level = battery_percent();
  // -1 (no information) is a huge level taken as unsigned: it never warns.
  uint32_t unsigned_level = static_cast<uint32_t>(level);
  if (unsigned_level < kBatteryWarnBelow && !power_is_charging() && !app.battery_warned) {
    app.battery_warned = true;
    g_loop.battery_toast = true;
  } else if (unsigned_level >= kBatteryWarnBelow && level > kBatteryRearmAbove) {
    app.battery_warned = false;
  }
}

void app_loop_orientation() {
  AppState& app = app_state();
  uint32_t wanted = app.screen == kScreenReader && ui_state().land ? kRotationLandscape : kRotationPortrait;
  if (wanted == fb_rotation()) return;
  fb_set_rotation(wanted);
  if (reader_state().book_open) reader_relayout();
  app.screen_presented = false;
}

void app_loop_head() {
  documents_wait();
  app_desktop_open_pending();
  app_loop_battery();
  app_loop_orientation();
}

bool app_loop_draw() {
  AppState& app = app_state();
  switch (app.screen) {
    case kScreenHome:
      app.refresh_mode = kRefreshScreen;
      display_frame_begin(0);
      library_home_draw();
      break;
    case kScreenReader:
      reader_loop_draw();
      break;
    case kScreenPaper:
      paper_screen();
      return false;
    case kScreenStore:
      store_home_screen();
      return false;
    default:
      app.screen = kScreenHome;
      return false;
  }
  if (g_loop.battery_toast) {
    g_loop.battery_toast = false;
    ui_toast_draw(kBatteryLowText, std::strlen(kBatteryLowText));
  }
  return true;
}

void app_loop_present() {
  AppState& app = app_state();
  appearance_apply(!app.screen_presented);
  app.screen_presented = true;
  // The end of start-up as the user sees it: the first screen after the splash.
  static bool first = true;
  if (first) timing_mark("start:first-screen");
  first = false;
}

void app_loop_after_present() {
  if (app_state().screen == kScreenReader) reader_loop_after_present();
}

void app_loop_wait(WaitResult* out) {
  *out = {};
  AppState& app = app_state();
  if (app.screen == kScreenReader) {
    reader_loop_wait(out);
    return;
  }
  if (app.screen == kScreenHome && drain_cover_tiles(out)) return;
  if (app.screen == kScreenHome && !platform_event_pending()) app_loop_prepare_reading();
  if (app.screen == kScreenHome) {
    // While an audiobook plays on behind the home screen, its record
    // follows the listening, and the screen is drawn again when the percent
    // or the finished mark moved; once more after the engine has ended.
    bool changed = library_follow_audio();
    while (!changed && audio_engine_running) {
      app.main_wait = true;
      EventCode code = event_code_handle_within(out, kAudioFollowMs);
      app.main_wait = false;
      if (code != kEventTimeout) return;
      changed = library_follow_audio();
    }
    if (changed) {
      *out = {};
      out->code = kEventHandled;
      return;
    }
  }
  app.main_wait = true;
  event_code_handle(out);
  app.main_wait = false;
}

bool app_loop_prepare_reading() {
  static bool prepared = false;
  if (prepared || book_word_count() != 0) return false;
  prepared = true;
  book_prepare(kBookPreparedWords);
  return true;
}

void app_loop_dispatch(const WaitResult& result) {
  AppState& app = app_state();
  if (result.code == kEventHostRelease) {
    library_save_all_refresh();
    return;
  }
  if (app.screen == kScreenReader) {
    reader_loop_dispatch(result);
    return;
  }
  switch (result.code) {
    case kEventKey:
    case kEventChar:
      // Page keys turn the library's pages; other keys do nothing here.
      if (app.screen == kScreenHome) library_home_turn_page(input_page_step(result));
      return;
    case kEventBack:
      reader_bump_generation();
      forget_back_page();
      library_save_all();
      device_stub_void();
      return;
    case kEventTap: {
      forget_back_page();
      AppScreen before = app.screen;
      if (app.screen == kScreenHome) library_screen_tap(result);
      if (app.screen == before) reader_bump_generation();
      return;
    }
    default:
      forget_back_page();
      reader_bump_generation();
      return;
  }
}

void app_loop_pass() {
  app_loop_head();
  if (!app_loop_draw()) return;
  app_loop_present();
  app_loop_after_present();
  WaitResult result{};
  app_loop_wait(&result);
  app_loop_dispatch(result);
}

void app_loop_run() {
  for (;;) app_loop_pass();
}
