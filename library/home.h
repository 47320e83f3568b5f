// The home screen "Your library": the library view a page at a time, as a
// list of rows (cover, title, author and progress) or a grid of covers, under
// a header with the sort, filter and count, a search button and a grid/list
// switch. Drawn by the main loop; covers not cached yet are queued for it.
// The geometry is shared by drawing, tapping and the page count.
#pragma once
#include <cstddef>
#include <cstdint>

#include "display/input.h"

constexpr int kHomeTop = 300;           // first row of tiles
constexpr int kHomeListRow = 232;       // list row height
constexpr int kHomeLeft = 48;
constexpr int kHomeGridGap = 32;
constexpr int kHomeReservedHeight = 496;  // header and pager
constexpr int kHomeListCoverW = 148;
constexpr int kHomeListCoverH = 204;
constexpr int kHomeGridTextBand = 96;
constexpr uint32_t kHomeLongPressMs = 450;
constexpr uint32_t kHomeSwipeMinTravel = 201;

struct HomeGeometry {
  int columns;
  int rows;
  int per_page;
  int cell_w;  // grid cover width; list: the screen width less the margins
  int cell_h;  // grid cell height; list: the row height
};

// Page geometry of a screen of width x height in grid or list mode.
HomeGeometry library_home_geometry(int width, int height, bool grid);
// The slot of the page under (x, y) within the tile area, or -1 for a gap,
// a point left of or above the first cell, or past the last slot.
int library_home_slot_at(const HomeGeometry& g, int x, int y);
// Go to a page of the home screen (pulled back to the last page when drawn).
void library_home_set_page(uint64_t page);
// Go to the page that shows the book closed last, when the view lists it:
// back from a book, the library opens where that book now stands (first,
// in the Recent order), not on a page whose books have all moved on.
void library_home_show_last_book();
uint64_t library_home_page();
// Pages of the current view in the current mode (at least 1).
uint64_t library_page_count();
// Draw covers at once instead of queueing them (a dialog drawn over the
// home screen asks for this).
void library_home_covers_at_once(bool on);
// Never queue covers, whatever covers_at_once says (screenshot mode: the
// shot is the first present, with no wait to fill them in).
void library_home_covers_never_deferred(bool on);
// The header's line under its title: the sort, the filter (when one is in
// force) and the count; while searching, the query, the filter and the
// count found.
void library_home_subtitle(char* line, size_t capacity);
// Draw the whole home screen into the framebuffer; does not present.
// The text an empty view shows: that the library has no books yet, or that
// none of them matches the search and filter in force; null when the view
// has entries.
const char* library_home_empty_text();
void library_home_draw();
// The next (step 1) or previous (step -1) page, staying on the first and last
// (the pager's arrows, swipes and the page keys).
void library_home_turn_page(int step);
// Handle one gesture of the home screen (start, end, duration).
void library_screen_tap(const WaitResult& gesture);
// Open LibraryEntry i: a book in the reader; an audio file in the player.
void library_open_entry(uint64_t i);
// The reader and the audiobook player stand above the library: they
// register at start how an entry is opened (path and its length in bytes).
struct LibraryOpenHooks {
  void (*book)(const char* path, size_t length);
  int32_t (*audiobook)(const char* path, size_t length);
};
void library_set_open_hooks(const LibraryOpenHooks& hooks);
// The status of a book's reading record: "New", "Read" or the percent.
char* library_status_text(const char* path, char* out, unsigned long cap);
