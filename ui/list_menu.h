// The modal list menu: a screen header with the title, then a paged list of
// 140-pixel rows from y 226, and a pager line at the bottom when there is
// more than one page. The navigation menus ask for label and value rows: a
// row "Label: value" shows the label at the left and the value, then "›", at
// the right.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

struct ListMenuItem {
  const char* text;
  size_t length;
};

// An index with a present flag: the result of menus and hit tests.
struct OptionalIndex {
  uint64_t index;
  uint8_t present;
};

constexpr int kListTop = 226;
constexpr int kListRowHeight = 140;
constexpr int kListPagerZone = 110;  // pager taps: the bottom this many pixels
constexpr size_t kListTitleMax = 127;
constexpr size_t kListLabelMax = 255;
constexpr size_t kListValueMax = 100;

enum ListMenuHitKind {
  kListHitNone = 0,
  kListHitBack,
  kListHitNextPage,
  kListHitPrevPage,
  kListHitRow,
};

struct ListMenuHit {
  ListMenuHitKind kind;
  size_t index;  // the item, for kListHitRow
};

// How a menu draws its rows; its caller says which, whatever the title.
enum ListRowStyle : uint8_t {
  kListRowsWhole = 0,  // each row's text whole at the left
  // A navigation menu (Settings, Library, Book and the like): a row split at
  // its first ": " into the label at the left and the value, then "›", at
  // the right; a row without ": " shows "›" alone at the right.
  kListRowsLabelValue,
};

// Rows that show a state which can change while the menu is up (the dark
// mode row follows the desktop's theme): rows(context) writes the caller's
// items again (texts and lengths, the same count) before the menu draws
// after an event the shared waits handled.
struct ListMenuRefresh {
  void (*rows)(void* context);
  void* context;
};

// The chosen item, or not present for Back. With page, the menu opens on
// *page (the last page when the list has grown shorter) and leaves there the
// page it was closed on: a loop that shows the menu again after a row's work
// passes the same variable, so the reader comes back to the row's page; a
// fresh entry starts from 0.
OptionalIndex ui_list_menu(const char* title, const ListMenuItem* items, size_t count, size_t* page = nullptr,
                           ListRowStyle style = kListRowsWhole, const ListMenuRefresh* refresh = nullptr);
// The same over NUL-terminated row texts.
OptionalIndex ui_list_menu_texts(const char* title, const char* const* texts, size_t count, size_t* page = nullptr,
                                 ListRowStyle style = kListRowsWhole);
// The same over count NUL-terminated texts stored every stride bytes from
// rows (a char rows[count][stride] table).
OptionalIndex ui_list_menu_rows(const char* title, const char* rows, size_t stride, size_t count,
                                size_t* page = nullptr, ListRowStyle style = kListRowsWhole);

// Rows on one page of a screen this high (at least 1).
int list_menu_rows_per_page(int height);
size_t list_menu_page_count(size_t count, int rows_per_page);
// What a tap at (x, y) means on the given page.
ListMenuHit list_menu_hit(int x, int y, int width, int height, size_t page, size_t count);
// Draw one page of the menu (header included), without presenting.
void list_menu_draw(const char* title, const ListMenuItem* items, size_t count, size_t page, ListRowStyle style);
// The value column of a label and value row: value (at most 100 bytes, "..." when
// longer) + "  ›", shortened until it fits max_width; "›" alone for a row
// without a value.
char* list_menu_value_text(char* out, size_t capacity, const char* value, size_t length, bool has_value,
                           int max_width);
