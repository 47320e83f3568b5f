// The navigation panel. See navigation.h.
#include "reader/navigation.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "book/book.h"
#include "book/contents.h"
#include "book/notes.h"
#include "display/framebuffer.h"
#include "display/input.h"
#include "display/text.h"
#include "platform/text.h"
#include "reader/gestures.h"
#include "reader/goto_page.h"
#include "reader/open.h"
#include "reader/word_range.h"
#include "ui/app_state.h"
#include "ui/appearance.h"
#include "ui/header.h"
#include "ui/keyboard.h"
#include "ui/text_fit.h"
#include "ui/wait.h"

namespace {

constexpr const char* kTabLabels[3] = {"Contents", "Notes", "Bookmarks"};
constexpr const char* kEmptyTexts[3] = {"This book has no contents page.", "No highlights or notes yet.",
                                        "No bookmarks yet."};
constexpr int kTabSize = 42;
constexpr float kFirstTabX = 130;
constexpr float kTabGap = 44;
constexpr int kTabBarHeight = 6;
constexpr int kContentsTabHit = 154;  // "Contents" answers up to its width plus this
constexpr int kNotesTabHitBefore = 20;
constexpr int kLeaveRight = 112;
constexpr int kPageButtonFromRight = 260;
constexpr int kSide = 48;
constexpr int kRowSize = 40;
constexpr int kLevelIndent = 36;
constexpr int kContentsRoomSpare = 200;
constexpr int kPageNumberSize = 42;
constexpr int kRuleOffset = 41;  // row rule below the row's baseline
constexpr int kRuleGrey = 170;
constexpr int kEmptySize = 54, kEmptyBaseline = 316;
constexpr int kPagerSize = 42, kPagerLift = 36;
constexpr int kHeaderRuleY = 224, kHeaderRuleHeight = 2;
constexpr int kListHeightSpare = 336;
constexpr size_t kEditBufferSize = 400;
constexpr const char* kPageLabel = "Page";

uint64_t held_page(uint64_t page) { return reader_clamp_page(page, reader_page_count()); }

// The note is a rectangle record as the list reads one: "@r" … "|".
bool rectangle_like(const char* note) {
  return note[0] == '@' && note[1] == 'r' && std::strchr(note, '|') != nullptr;
}

void draw_tabs(uint8_t tab) {
  float xs[3];
  navigation_tab_positions(tab, xs);
  for (int i = 0; i < 3; i++) {
    int style = i == tab ? kStyleUiSemibold : kStyleUi;
    text_draw(kTabLabels[i], style, kTabSize, xs[i], kNavTabBaseline);
    if (i == tab) {
      float tw = text_width(kTabLabels[i], style, kTabSize);
      fb_fill_rect(static_cast<int>(xs[i]), kNavTabBarY, static_cast<int>(tw), kTabBarHeight, 0);
    }
  }
  int w = screen_width();
  float pw = text_width(kPageLabel, kStyleUiSemibold, kTabSize);
  text_draw(kPageLabel, kStyleUiSemibold, kTabSize, static_cast<float>(w - kSide) - pw, kNavTabBaseline);
  fb_fill_rect(0, kHeaderRuleY, w, kHeaderRuleHeight, 0);
}

void draw_contents_row(size_t index, int baseline, bool current) {
  const ContentsRow& row = contents_rows()[index];
  int w = screen_width();
  int level = static_cast<int>(std::min<uint32_t>(row.extra, kNavMaxLevel));
  ui_draw_text_fitted(row.text, current ? 2 : 0, kRowSize, kSide + kLevelIndent * level, baseline,
                      w - kLevelIndent * level - kContentsRoomSpare);
  char number[24];
  std::snprintf(number, sizeof number, "%llu",
                static_cast<unsigned long long>(navigation_row_page(kTabContents, index) + 1));
  float nw = text_width(number, kStyleUi, kPageNumberSize);
  text_draw(number, kStyleUi, kPageNumberSize, static_cast<float>(w - kSide) - nw, static_cast<float>(baseline));
}

// The long-press menu of a note or bookmark row.
void edit_entry(uint8_t tab, size_t index) {
  static const char* const kItems[2] = {"Edit note", "Delete"};
  OptionalIndex chosen = ui_list_menu_texts("Note / highlight", kItems, 2);
  if (!chosen.present) return;
  uint32_t i = static_cast<uint32_t>(index);
  if (tab == kTabBookmarks) {
    if (chosen.index == 1) bookmark_delete(i);
  } else if (chosen.index == 1) {
    highlight_delete(i);
  } else {
    const char* note = highlight_array()[i].note;
    // A rectangle note carries the box and text of a PDF highlight: a typed
    // note would overwrite both.
    if (book_is_fixed_layout() && rectangle_like(note)) return;
    char buffer[kEditBufferSize];
    size_t initial = text_utf8_cut(note, std::strlen(note), sizeof buffer - 1);
    if (ui_keyboard_input("Note", 4, buffer, sizeof buffer, note, initial, false)) {
      highlight_set_note(i, buffer);
    }
  }
  reader_notes_changed();
}

}  // namespace

int navigation_rows_per_page(int height) { return std::max(1, (height - kListHeightSpare) / kNavRowPitch); }

void navigation_tab_positions(uint8_t tab, float xs[3]) {
  float x = kFirstTabX;
  for (int i = 0; i < 3; i++) {
    xs[i] = x;
    x += text_width(kTabLabels[i], i == tab ? kStyleUiSemibold : kStyleUi, kTabSize) + kTabGap;
  }
}

NavigationHit navigation_hit(int x, int y, int width, int height, uint8_t tab, size_t list_page, size_t count) {
  if (y <= kNavHeaderBottom) {
    if (x < kLeaveRight) return {kNavHitLeave, 0};
    if (x > width - kPageButtonFromRight) return {kNavHitPage, 0};
    float xs[3];
    navigation_tab_positions(tab, xs);
    float contents_w = text_width(kTabLabels[0], tab == 0 ? kStyleUiSemibold : kStyleUi, kTabSize);
    if (x < contents_w + kContentsTabHit) return {kNavHitTab, kTabContents};
    if (x < xs[2] - kNotesTabHitBefore) return {kNavHitTab, kTabNotes};
    return {kNavHitTab, kTabBookmarks};
  }
  if (y > height - kNavPagerZone) return {x < width / 2 ? kNavHitPrevPage : kNavHitNextPage, 0};
  int rows = navigation_rows_per_page(height);
  int k = (y - kNavListTop) / kNavRowPitch;  // y > the header here
  if (k >= rows) return {kNavHitNone, 0};     // below the last row of the page
  uint64_t index = static_cast<uint64_t>(rows) * list_page + static_cast<uint64_t>(k);
  if (index >= count) return {kNavHitNone, 0};
  return {kNavHitRow, index};
}

size_t navigation_row_count(uint8_t tab) {
  switch (tab) {
    case kTabContents: return contents_count();
    case kTabNotes: return highlight_count();
    default: return bookmark_count();
  }
}

uint64_t navigation_row_page(uint8_t tab, size_t index) {
  if (tab == kTabBookmarks) return reader_bookmark_page(bookmark_array()[index]);
  uint64_t pos = tab == kTabContents ? contents_rows()[index].value : highlight_array()[index].start;
  return held_page(reader_page_of_stored(pos, true));
}

OptionalIndex navigation_current_contents_row() {
  uint64_t current = reader_state().current_page;
  for (size_t i = contents_count(); i > 0; i--) {
    if (navigation_row_page(kTabContents, i - 1) <= current) return {i - 1, 1};
  }
  return {0, 0};
}

char* navigation_note_text(char* out, size_t capacity, size_t index) {
  const Highlight& h = highlight_array()[index];
  char joined[kNavQuoteMax];
  std::string_view quote;
  bool rect = rectangle_like(h.note);
  if (rect) {
    quote = std::strchr(h.note, '|') + 1;
  } else if (book_is_fixed_layout()) {
    quote = "page note";
  } else {
    quote = words_join_range(h.start, h.end, joined, sizeof joined);
  }
  int q = static_cast<int>(quote.size());
  int n;
  if (rect || h.note[0] == 0 || std::strcmp(h.note, "mark") == 0) {
    n = std::snprintf(out, capacity, "Highlight  \"%.*s\"", q, quote.data());
  } else {
    n = std::snprintf(out, capacity, "Note: %s  \xE2\x80\x94  \"%.*s\"", h.note, q, quote.data());
  }
  if (n < 0 || static_cast<size_t>(n) >= capacity) out[0] = 0;
  return out;
}

char* navigation_bookmark_text(char* out, size_t capacity, size_t index) {
  int n = std::snprintf(out, capacity, "Bookmark  \xC2\xB7  page %llu",
                        static_cast<unsigned long long>(navigation_row_page(kTabBookmarks, index) + 1));
  if (n < 0 || static_cast<size_t>(n) >= capacity) out[0] = 0;
  return out;
}

void navigation_draw(uint8_t tab, size_t list_page, OptionalIndex current) {
  ui_draw_screen_header("");
  draw_tabs(tab);
  int w = screen_width(), h = screen_height();
  size_t count = navigation_row_count(tab);
  if (count == 0) {
    text_draw(kEmptyTexts[tab], kStyleUi, kEmptySize, kSide, kEmptyBaseline);
    return;
  }
  size_t rows = static_cast<size_t>(navigation_rows_per_page(h));
  size_t first = list_page * rows;
  for (size_t k = 0; k < rows && first + k < count; k++) {
    size_t index = first + k;
    int baseline = kNavFirstBaseline + kNavRowPitch * static_cast<int>(k);
    if (tab == kTabContents) {
      draw_contents_row(index, baseline, current.present && current.index == index);
    } else {
      char text[kNavRowTextSize];
      if (tab == kTabNotes) navigation_note_text(text, sizeof text, index);
      else navigation_bookmark_text(text, sizeof text, index);
      ui_draw_text_fitted(text, 0, kRowSize, kSide, baseline, w - 2 * kSide);
    }
    fb_fill_rect(kSide, baseline + kRuleOffset, w - 2 * kSide, 1, kRuleGrey);
  }
  size_t pages = (count + rows - 1) / rows;
  if (pages > 1) {
    char pager[kPagerTextSize];
    text_pager(pager, sizeof pager, list_page + 1, pages);
    float pw = text_width(pager, kStyleUi, kPagerSize);
    text_draw(pager, kStyleUi, kPagerSize, (static_cast<float>(w) - pw) / 2, static_cast<float>(h - kPagerLift));
  }
}

void reader_navigation_panel(uint8_t tab) {
  if (tab > kTabBookmarks) tab = kTabContents;
  size_t list_page = 0;
  OptionalIndex current = {0, 0};
  if (tab == kTabContents) {
    current = navigation_current_contents_row();
    if (current.present) list_page = current.index / static_cast<size_t>(navigation_rows_per_page(screen_height()));
  }
  for (;;) {
    int w = screen_width(), h = screen_height();
    size_t count = navigation_row_count(tab);
    size_t rows = static_cast<size_t>(navigation_rows_per_page(h));
    size_t pages = std::max<size_t>(1, (count + rows - 1) / rows);
    // A delete may have emptied the last list page: show the new last one.
    if (list_page >= pages) list_page = pages - 1;
    app_state().refresh_mode = kRefreshScreen;
    navigation_draw(tab, list_page, current);
    appearance_apply(false);
    WaitResult result;
    EventCode code = event_code_handle(&result);
    NavigationHit hit = {kNavHitNone, 0};
    if (int step = input_page_step(result)) {
      // A page key turns the list's page, as the pager's arrows do.
      hit.kind = step > 0 ? kNavHitNextPage : kNavHitPrevPage;
    } else if (code != kEventTap) {
      continue;
    } else {
      hit = navigation_hit(static_cast<int>(result.x), static_cast<int>(result.y), w, h, tab, list_page, count);
    }
    switch (hit.kind) {
      case kNavHitLeave:
        return;
      case kNavHitPage:
        goto_page_dialog();
        return;
      case kNavHitTab:
        tab = static_cast<uint8_t>(hit.index);
        list_page = 0;
        break;
      case kNavHitPrevPage:
        if (list_page > 0) list_page--;
        break;
      case kNavHitNextPage:
        if (list_page + 1 < pages) list_page++;
        break;
      case kNavHitRow:
        if (tab != kTabContents && result.duration_ms > kLongPressMs) {
          edit_entry(tab, hit.index);
          break;
        }
        reader_jump(navigation_row_page(tab, hit.index));
        return;
      case kNavHitNone:
        break;
    }
  }
}
