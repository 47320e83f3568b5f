// The reader's navigation panel: a full-screen list with three tabs
// ("Contents", "Notes", "Bookmarks"). A row jumps to its page and records the
// page left as the back page; a long press on a note or bookmark offers
// "Edit note" and "Delete"; "Page" in the header opens the go-to-page keypad.
// It keeps only the open tab and list page while it runs; the rows come from
// the book core's contents, highlight and bookmark tables.
#pragma once
#include <cstddef>
#include <cstdint>

#include "ui/list_menu.h"

enum NavigationTab : uint8_t {
  kTabContents = 0,
  kTabNotes = 1,
  kTabBookmarks = 2,
};

constexpr int kNavRowPitch = 116;
constexpr int kNavFirstBaseline = 300;
constexpr int kNavTabBaseline = 174;
constexpr int kNavTabBarY = 192;
constexpr int kNavHeaderBottom = 225;  // taps at or above: the header
constexpr int kNavListTop = 226;
constexpr int kNavPagerZone = 110;     // taps below H - this: the pager
constexpr size_t kNavRowTextSize = 900;
constexpr size_t kNavQuoteMax = 200;
constexpr int kNavMaxLevel = 4;

enum NavigationHitKind {
  kNavHitNone = 0,
  kNavHitLeave,
  kNavHitPage,      // "Page": the go-to-page keypad
  kNavHitTab,
  kNavHitPrevPage,
  kNavHitNextPage,
  kNavHitRow,
};

struct NavigationHit {
  NavigationHitKind kind;
  uint64_t index;  // the tab for kNavHitTab; the entry for kNavHitRow
};

// Rows on one list page of a screen this high.
int navigation_rows_per_page(int height);
// x of each tab label, drawn with tab open.
void navigation_tab_positions(uint8_t tab, float xs[3]);
// What a tap at (x, y) means with tab open on list_page of a list of count rows.
NavigationHit navigation_hit(int x, int y, int width, int height, uint8_t tab, size_t list_page, size_t count);
// Rows of a tab: contents rows, highlights or bookmarks.
size_t navigation_row_count(uint8_t tab);
// The page a row leads to, held to the last page.
uint64_t navigation_row_page(uint8_t tab, size_t index);
// The contents row the reader is in: the last whose page is at or before
// the current page; not present when none is.
OptionalIndex navigation_current_contents_row();
// A Notes row ("Highlight  "…"" or "Note: …  —  "…"") into out.
char* navigation_note_text(char* out, size_t capacity, size_t index);
// A Bookmarks row ("Bookmark  ·  page N") into out.
char* navigation_bookmark_text(char* out, size_t capacity, size_t index);

// Draw the panel (tab, list page; current marks a contents row), no present.
void navigation_draw(uint8_t tab, size_t list_page, OptionalIndex current);

// Open the panel on tab (0 contents, 1 notes, 2 bookmarks); returns when the
// user leaves or jumps.
void reader_navigation_panel(uint8_t tab);
