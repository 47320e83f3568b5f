// The home screen. See home.h.
#include "library/home.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "book/scan.h"
#include "display/framebuffer.h"
#include "display/text.h"
#include "library/book_sheet.h"
#include "library/collections.h"
#include "library/cover.h"
#include "library/display_name.h"
#include "library/menu.h"
#include "library/records.h"
#include "library/view.h"
#include "platform/text.h"
#include "ui/app_state.h"
#include "ui/header.h"
#include "ui/keyboard.h"
#include "ui/settings_entry.h"
#include "ui/status_bar.h"
#include "ui/text_fit.h"
#include "ui/toast.h"
#include "ui/ui_state.h"
#include "ui/wait.h"

namespace {

constexpr const char* kTitle = "Your library";
constexpr const char* kSearchPrompt = "Search library";
constexpr const char* kEmptyText =
    "No books yet. Drop book or audiobook files on this window, or tap the top of the screen, All settings, Add "
    "books from this device. Free books are in the same place.";
// The books are there but the search or the "Show" choice leaves none in
// view: saying the library is empty would send the user off adding books.
constexpr const char* kNoMatchText =
    "No books here match. Tap the line under the title to show all your books or to clear the search.";
constexpr const char* kDot = "  \xC2\xB7  ";

constexpr int kTitleX = 48, kTitleBaseline = 192;
constexpr int kSubtitleBaseline = 262, kSubtitleSize = 38, kSubtitleRight = 300;
constexpr size_t kSubtitleSize240 = 240;
constexpr size_t kFilterLabelMax = 64;
constexpr int kStatusBandTop = 88;
constexpr int kHeaderMenuTop = 216;
constexpr int kSearchHitLeft = 240, kSwitchHitLeft = 130;
constexpr int kBottomBand = 120, kPagerBand = 196;
constexpr int kPagerBaselineUp = 148, kPagerSize = 42;
constexpr int kNameSizeList = 54, kDetailSize = 42, kNameSizeGrid = 42;
constexpr size_t kDetailSize320 = 320;

struct HomeState {
  uint64_t page = 0;
  bool covers_at_once = false;
  bool covers_never_deferred = false;  // screenshot mode: the shot shows every cover
};

HomeState g_home;
// Registered at start, apart from the screen's state.
LibraryOpenHooks g_open = {nullptr, nullptr};

uint64_t per_page_now() {
  HomeGeometry g = library_home_geometry(screen_width(), screen_height(), ui_state().grid);
  return static_cast<uint64_t>(g.per_page);
}

void to_capitals(char* text) {
  for (char* p = text; *p; ++p)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 32);
}

// The filter's label in capitals; empty when it has none.
void filter_label(char* out) {
  const LibraryView& v = library_view();
  uint8_t filter = ui_state().filter;
  const char* label = library_filter_label(filter);
  if (filter == kFilterCollection) {
    if (const char* name = collections_name(v.filter_collection)) label = name;
  } else if (filter == kFilterAuthor) {
    label = v.filter_author;
  }
  text_copy_z(out, kFilterLabelMax + 1, label);
  to_capitals(out);
}

}  // namespace

void library_home_subtitle(char* line, size_t capacity) {
  const LibraryView& v = library_view();
  char label[kFilterLabelMax + 1];
  filter_label(label);
  if (v.search[0]) {
    // The search finds only what the filter lets through, so a filter that
    // leaves books out shows.
    if (ui_state().filter == kFilterAll) label[0] = 0;
    std::snprintf(line, capacity, "\"%s\"%s%s%s%llu FOUND", v.search, kDot, label, label[0] ? kDot : "",
                  static_cast<unsigned long long>(v.count));
  } else {
    char sort[16];
    text_copy_z(sort, sizeof sort, library_sort_label(ui_state().sort));
    to_capitals(sort);
    std::snprintf(line, capacity, "%s%s%s%s%llu", sort, kDot, label, label[0] ? kDot : "",
                  static_cast<unsigned long long>(v.count));
  }
}

namespace {

void draw_subtitle(int width) {
  const LibraryView& v = library_view();
  char line[kSubtitleSize240];
  library_home_subtitle(line, sizeof line);
  int max_width = width - kSubtitleRight;
  ui_draw_text_fitted(line, 0, kSubtitleSize, kTitleX, kSubtitleBaseline, max_width);
  if (v.search[0]) return;
  // A small downward triangle: the line opens a menu.
  int t = static_cast<int>(text_width(line, kStyleUi, kSubtitleSize));
  if (t > max_width) t = max_width;
  for (int r = 0; r < 9; ++r) fb_fill_rect(t + 66 + r, 244 + r, 18 - 2 * r, 1, 0);
}

void draw_header_buttons(int width) {
  fb_disc_aa(static_cast<float>(width - 185), 243.0f, 16.0f, 5.0f, 0);
  fb_line_aa(static_cast<float>(width - 173), 255.0f, static_cast<float>(width - 158), 270.0f, 5.0f, 0);
  if (ui_state().grid) {
    for (int y : {236, 248, 260}) fb_line_aa(width - 92, y, width - 52, y, 5.0f, 0);
  } else {
    for (int dx : {91, 69})
      for (int y : {229, 251}) fb_fill_rect(width - dx, y, 16, 16, 0);
  }
}

void draw_list_row(uint64_t i, int r, int width) {
  const LibraryEntry& e = library_scan_entries()[i];
  const LibraryView& v = library_view();
  int y0 = kHomeTop + kHomeListRow * r;
  // A placeholder cover carries the name the row shows (an audiobook's folder).
  char name[kDisplayNameSize];
  library_display_name(i, name, sizeof name);
  cover_tile_draw(e.path, std::strlen(e.path), e.kind, name, std::strlen(name), kHomeLeft, y0 + 12,
                  kHomeListCoverW, kHomeListCoverH, library_entry_is_new(i) >= 0);
  ui_draw_text_fitted(name, 2, kNameSizeList, 232, y0 + 80, width - 280);
  char status[16];
  library_status_text(e.path, status, sizeof status);
  const char* first = e.author;
  if (v.pinned_paper_set && v.pinned_paper == i) first = "Latest paper";
  else if (e.kind == kKindAudio) first = "Audiobook";
  char detail[kDetailSize320];
  if (first[0]) text_join_dot(detail, sizeof detail, first, status);
  else text_copy_z(detail, sizeof detail, status);
  ui_draw_text_fitted(detail, 0, kDetailSize, 232, y0 + 142, width - 280);
  fb_fill_rect(kHomeLeft, y0 + 231, width - 96, 1, 170);
}

void draw_grid_cell(uint64_t i, int k, const HomeGeometry& g) {
  const LibraryEntry& e = library_scan_entries()[i];
  int c = k % 3, r = k / 3;
  int x = kHomeLeft + c * (g.cell_w + kHomeGridGap), y = kHomeTop + r * g.cell_h;
  char name[kDisplayNameSize];
  library_display_name(i, name, sizeof name);
  cover_tile_draw(e.path, std::strlen(e.path), e.kind, name, std::strlen(name), x, y, g.cell_w,
                  g.cell_h - kHomeGridTextBand, library_entry_is_new(i) >= 0);
  ui_draw_text_fitted(name, 2, kNameSizeGrid, x, y + g.cell_h - 50, g.cell_w);
}

// Floor division: a point above or left of the first cell gives -1, not 0.
int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

void search_from_keyboard() {
  LibraryView& v = library_view();
  char buffer[kViewSearchSize];
  bool done = ui_keyboard_input(kSearchPrompt, std::strlen(kSearchPrompt), buffer, sizeof buffer, v.search,
                                std::strlen(v.search), false);
  app_state().screen_presented = false;
  if (!done) return;
  text_copy_z(v.search, sizeof v.search, buffer);
  g_home.page = 0;
  library_view_rebuild();
}

}  // namespace

HomeGeometry library_home_geometry(int width, int height, bool grid) {
  HomeGeometry g{};
  if (grid) {
    g.columns = 3;
    g.cell_w = (width - 160) / 3;
    g.cell_h = g.cell_w * 4 / 3 + kHomeGridTextBand;
    if (g.cell_h < 1) g.cell_h = 1;
  } else {
    g.columns = 1;
    g.cell_w = width - 2 * kHomeLeft;
    g.cell_h = kHomeListRow;
  }
  g.rows = (height - kHomeReservedHeight) / g.cell_h;
  if (g.rows < 1) g.rows = 1;
  g.per_page = g.rows * g.columns;
  return g;
}

int library_home_slot_at(const HomeGeometry& g, int x, int y) {
  int row = floor_div(y - kHomeTop, g.cell_h);
  int column = 0;
  if (g.columns > 1) {
    column = floor_div(x - kHomeLeft, g.cell_w + kHomeGridGap);
    if (column < 0 || column >= g.columns) return -1;
  }
  if (row < 0) return -1;
  int slot = row * g.columns + column;
  return slot < g.per_page ? slot : -1;
}

void library_home_set_page(uint64_t page) { g_home.page = page; }

void library_home_show_last_book() {
  const LibraryView& v = library_view();
  std::string_view last = v.last_book;
  if (last.empty()) return;
  const LibraryEntry* entries = library_scan_entries();
  for (uint64_t position = 0; position < v.count; ++position) {
    if (library_record_name_of(entries[v.indexes[position]].path) != last) continue;
    g_home.page = position / per_page_now();
    return;
  }
}
uint64_t library_home_page() { return g_home.page; }
void library_home_covers_at_once(bool on) { g_home.covers_at_once = on; }

void library_home_covers_never_deferred(bool on) { g_home.covers_never_deferred = on; }

uint64_t library_page_count() {
  uint64_t per = per_page_now();
  uint64_t count = library_view().count;
  uint64_t pages = (count + per - 1) / per;
  return pages ? pages : 1;
}

char* library_status_text(const char* path, char* out, unsigned long cap) {
  char name[kRecordNameSize];
  size_t n = library_record_name(path, name);
  const LibraryIndexRecord* r = library_find(name, n);
  if (!r || (r->progress == 0 && !(r->finished & 1))) std::snprintf(out, cap, "New");
  else if (r->finished & 1) std::snprintf(out, cap, "Read");
  else std::snprintf(out, cap, "%u%%", static_cast<unsigned>(r->progress));
  return out;
}

const char* library_home_empty_text() {
  if (library_view().count > 0) return nullptr;
  return library_scan_count() == 0 ? kEmptyText : kNoMatchText;
}

void library_home_draw() {
  cover_set_deferred(!g_home.covers_never_deferred && !g_home.covers_at_once);
  cover_tile_queue_clear();
  int width = screen_width(), height = screen_height();
  fb_clear();
  ui_draw_status_bar();
  ui_draw_fitted_title(kTitle, kTitleX, kTitleBaseline, width - 96);
  draw_subtitle(width);
  draw_header_buttons(width);

  bool grid = ui_state().grid;
  HomeGeometry g = library_home_geometry(width, height, grid);
  uint64_t pages = library_page_count();
  if (g_home.page >= pages) g_home.page = pages - 1;
  const LibraryView& v = library_view();
  for (int k = 0; k < g.per_page; ++k) {
    uint64_t position = g_home.page * static_cast<uint64_t>(g.per_page) + static_cast<uint64_t>(k);
    if (position >= v.count) break;
    uint64_t i = v.indexes[position];
    if (grid) draw_grid_cell(i, k, g);
    else draw_list_row(i, k, width);
  }
  if (const char* empty = library_home_empty_text())
    ui_draw_wrapped_text(empty, std::strlen(empty), kStyleRegular, 54, kTitleX, 420, width - 96, 72);
  if (pages >= 2) {
    char pager[64];
    std::snprintf(pager, sizeof pager, "\xE2\x80\xB9    %llu of %llu    \xE2\x80\xBA",
                  static_cast<unsigned long long>(g_home.page + 1), static_cast<unsigned long long>(pages));
    float w = text_width(pager, kStyleUi, kPagerSize);
    text_draw(pager, kStyleUi, kPagerSize, (width - w) / 2, static_cast<float>(height - kPagerBaselineUp));
  }
  cover_set_deferred(false);
}

void library_open_entry(uint64_t i) {
  if (i >= library_scan_count()) return;
  // The scan table may be rebuilt while the book opens.
  static LibraryEntry copy;
  copy = library_scan_entries()[i];
  if (copy.kind == kKindAudio) {
    if (g_open.audiobook) g_open.audiobook(copy.path, std::strlen(copy.path));
    app_state().screen_presented = false;
    return;
  }
  if (g_open.book) g_open.book(copy.path, std::strlen(copy.path));
}

void library_set_open_hooks(const LibraryOpenHooks& hooks) { g_open = hooks; }

void library_home_turn_page(int step) {
  uint64_t pages = library_page_count();
  if (step > 0 && g_home.page + 1 < pages) g_home.page++;
  else if (step < 0 && g_home.page > 0) g_home.page--;
}

void library_screen_tap(const WaitResult& gesture) {
  int width = screen_width(), height = screen_height();
  int x = static_cast<int>(gesture.x), y = static_cast<int>(gesture.y);
  if (y >= height - kBottomBand) return;
  if (y < kStatusBandTop) {
    ui_open_quick_settings();
    app_state().screen_presented = false;
    return;
  }
  if (y < kHomeTop) {
    if (x > width - kSwitchHitLeft) {
      ui_state().grid = !ui_state().grid;
      ui_state_write();
    } else if (x > width - kSearchHitLeft) {
      search_from_keyboard();
    } else if (y > kHeaderMenuTop) {
      library_menu();
      app_state().screen_presented = false;
    }
    return;
  }
  if (y > height - kPagerBand) {
    library_home_turn_page(x < width / 2 ? -1 : 1);
    return;
  }
  int travel = static_cast<int>(gesture.end_x) - x;
  if (gesture.duration_ms < kHomeLongPressMs && (travel >= static_cast<int>(kHomeSwipeMinTravel) ||
                                                 -travel >= static_cast<int>(kHomeSwipeMinTravel))) {
    library_home_turn_page(travel < 0 ? 1 : -1);
    return;
  }
  HomeGeometry g = library_home_geometry(width, height, ui_state().grid);
  int slot = library_home_slot_at(g, x, y);
  if (slot < 0) return;
  uint64_t position = g_home.page * static_cast<uint64_t>(g.per_page) + static_cast<uint64_t>(slot);
  const LibraryView& v = library_view();
  if (position >= v.count) return;
  uint64_t i = v.indexes[position];
  if (gesture.duration_ms >= kHomeLongPressMs) {
    library_book_sheet(i);
    app_state().screen_presented = false;
  } else {
    library_open_entry(i);
  }
}
