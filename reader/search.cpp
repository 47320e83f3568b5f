// The in-book search. See search.h.
#include "reader/search.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "book/book.h"
#include "book/fixed.h"
#include "book/search.h"
#include "display/input.h"
#include "platform/device.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "reader/open.h"
#include "reader/word_range.h"
#include "ui/app_state.h"
#include "ui/keyboard.h"
#include "ui/list_menu.h"
#include "ui/toast.h"
#include "ui/wait.h"

namespace {

constexpr const char* kPrompt = "Search this book";
constexpr const char* kSearching = "Searching...";
constexpr const char* kNoResults = "No results";

struct SearchModule {
  double chunk_time_for_test = 0;
  char last_progress[kSearchProgressSize] = "";
};
SearchModule g_search;

// The input check between chunks: true when the search is to stop.
bool poll_stops() {
  if (!input_available()) return false;  // the headless modes have no input to stop them
  WaitResult r = {};
  r.code = input_wait_gesture_timeout(&r.x, &r.y, &r.end_x, &r.end_y, &r.duration_ms, 1);
  input_set_timeout(0);
  switch (r.code) {
    case kEventTimeout:
      return false;
    case kEventTap:
    case kEventEdgePress:
    case kEventEdgeRelease:
    case kEventHostRelease:
    case kEventBack:
      return true;
    default:  // quit saves and ends; dropped files and theme changes are taken in
      // A book the desktop asked to open comes back as Back: stop for it.
      return event_code_apply(&r) == kEventTap;
  }
}

}  // namespace

char* search_text_row(char* out, size_t capacity, uint64_t hit, uint64_t page) {
  uint64_t first = hit > static_cast<uint64_t>(kSearchSnippetBefore) ? hit - kSearchSnippetBefore : 0;
  char snippet[kSearchSnippetMax];
  std::string_view words = words_join_range(first, hit + kSearchSnippetAfter + 1, snippet, sizeof snippet);
  int n = std::snprintf(out, capacity, "p.%llu   ...%.*s...", static_cast<unsigned long long>(page + 1),
                        static_cast<int>(words.size()), words.data());
  if (n < 0 || static_cast<size_t>(n) >= capacity) out[0] = 0;
  return out;
}

char* search_progress_text(char* out, size_t capacity, int32_t page, int32_t count) {
  int n = std::snprintf(out, capacity, "Searching... page %d of %d. Tap to stop.", page, count);
  if (n < 0 || static_cast<size_t>(n) >= capacity) out[0] = 0;
  return out;
}

char* search_pdf_row(char* out, size_t capacity, const PdfPageHits& hits) {
  char snippet[kSearchSnippetMax];
  pdf_hit_context(hits.page, hits.first, kSearchSnippetBefore, kSearchSnippetAfter, snippet, sizeof snippet);
  char count[32] = "";
  if (hits.hits > 1) std::snprintf(count, sizeof count, " (%d hits)", hits.hits);
  int n = std::snprintf(out, capacity, "p.%d%s   ...%s...", hits.page + 1, count, snippet);
  if (n < 0 || static_cast<size_t>(n) >= capacity) out[0] = 0;
  return out;
}

uint32_t search_pdf_pages(const char* query, PdfPageHits* pages, uint32_t max) {
  int32_t count = book_fixed_page_count();
  uint32_t found = 0;
  double last_update = clock_ms();
  for (int32_t first = 0; first < count && found < max; first += kSearchChunkPages) {
    int32_t end = first + kSearchChunkPages < count ? first + kSearchChunkPages : count;
    int32_t room = static_cast<int32_t>(max - found);
    int32_t n = pdf_search_pages(query, first, end, pages + found, room);
    if (n > 0) found += static_cast<uint32_t>(n);
    if (g_search.chunk_time_for_test > 0 && platform_test_active()) platform_test_advance(g_search.chunk_time_for_test);
    if (found >= max || end >= count) break;
    if (poll_stops()) break;
    if (clock_ms() - last_update > kSearchProgressEveryMs) {
      search_progress_text(g_search.last_progress, sizeof g_search.last_progress, end, count);
      ui_message_box(g_search.last_progress);
      last_update = clock_ms();
    }
  }
  return found;
}

void search_collect(const char* query, SearchResults* out) {
  out->rows.clear();
  out->pages.clear();
  if (book_is_fixed_layout()) {
    // One row per page, so a common word lists 64 pages rather than the
    // first page's hits over and over.
    PdfPageHits pages[kSearchHitsMax];
    uint32_t n = search_pdf_pages(query, pages, kSearchHitsMax);
    for (uint32_t i = 0; i < n; i++) {
      char row[kSearchRowSize];
      out->rows.push_back(search_pdf_row(row, sizeof row, pages[i]));
      out->pages.push_back(static_cast<uint64_t>(pages[i].page));
    }
    return;
  }
  uint64_t hits[kSearchHitsMax];
  uint32_t n = book_search_words(query, hits, kSearchHitsMax);
  for (uint32_t i = 0; i < n; i++) {
    uint64_t page = reader_page_of_offset(hits[i]);
    char row[kSearchRowSize];
    out->rows.push_back(search_text_row(row, sizeof row, hits[i], page));
    out->pages.push_back(page);
  }
}

void reader_search_screen(const char* query, size_t length) {
  char q[kSearchQuerySize];
  size_t initial = query ? text_utf8_cut(query, length, sizeof q - 1) : 0;
  if (!ui_keyboard_input(kPrompt, std::strlen(kPrompt), q, sizeof q, query ? query : "", initial, false)) return;
  reader_search_results(q);
}

void reader_search_results(const char* q) {
  if (q[0] == 0) return;
  ui_message_box(kSearching);

  SearchResults results;
  search_collect(q, &results);
  const std::vector<std::string>& rows = results.rows;
  if (rows.empty()) {
    ui_message_wait(kNoResults, std::strlen(kNoResults), kSearchNoResultsMs);
    return;
  }
  std::string title = "Results for \"" + std::string(q) + "\" (" + std::to_string(rows.size()) + ")";
  std::vector<ListMenuItem> items;
  for (const std::string& row : rows) items.push_back({row.data(), row.size()});
  OptionalIndex chosen = ui_list_menu(title.c_str(), items.data(), items.size());
  if (chosen.present) reader_jump(results.pages[chosen.index]);
}

void search_chunk_time_for_test(double ms) { g_search.chunk_time_for_test = ms; }

const char* search_last_progress() { return g_search.last_progress; }
