// Opening a book and relayout. See open.h.
#include "reader/open.h"

#include <cstring>

#include "book/book.h"
#include "book/contents.h"
#include "book/notes.h"
#include "book/position.h"
#include "library/records.h"
#include "platform/device.h"
#include "reader/layout.h"
#include "reader/progress.h"
#include "reader/saved_layout.h"
#include "state/settings.h"
#include "ui/app_state.h"
#include "ui/toast.h"
#include "ui/ui_state.h"

namespace {

constexpr int32_t kOpenFailWaitMs = 3000;
constexpr int32_t kNoPagesWaitMs = 2500;
constexpr const char* kOpeningText = "Opening...";
constexpr const char* kNoPagesText = "This book has no readable pages.";

struct ReaderModule {
  ReaderState state;
  uint64_t fresh_paginations = 0;
};
ReaderModule g_reader;

void params_from_settings(LayoutParams* p) {
  const Settings& s = settings();
  p->font_size = static_cast<uint32_t>(s.font);
  p->margin = static_cast<uint32_t>(s.margin);
  p->line_spacing = s.line;
  p->left_align = ui_state().align ? 1 : 0;
}

bool params_match_settings(const LayoutParams& p) {
  LayoutParams wanted = p;
  params_from_settings(&wanted);
  return wanted.font_size == p.font_size && wanted.margin == p.margin &&
         wanted.line_spacing == p.line_spacing && wanted.left_align == p.left_align;
}

// layout_load, counting the paginations it had to make afresh (it marks
// those dirty for the saved-pagination writer). Pages drawn ahead belong to
// the old lines.
void load_layout() {
  reader_bump_generation();
  Layout& lay = layout();
  lay.dirty = 0;
  layout_load(g_reader.state.book_path, g_reader.state.file_key);
  if (lay.dirty) g_reader.fresh_paginations++;
}

void build_contents() {
  if (book_is_fixed_layout()) {
    contents_from_pdf_outline();
  } else if (book_toc_build() == 0) {
    contents_from_headings();
  }
}

void build_headless_contents() {
  if (book_is_fixed_layout()) contents_from_pdf_outline();
  else contents_from_headings();
}

}  // namespace

ReaderState& reader_state() { return g_reader.state; }

uint64_t reader_fresh_paginations() { return g_reader.fresh_paginations; }

void reader_bump_generation() { app_state().page_generation++; }

void reader_jump(uint64_t page) {
  ReaderState& r = g_reader.state;
  r.back_page = {r.current_page, 1};
  r.current_page = page;
  r.page_changed = 1;
  reader_bump_generation();
}

uint64_t reader_page_count() {
  if (book_is_fixed_layout()) {
    int32_t n = book_fixed_page_count();
    return n > 0 ? static_cast<uint64_t>(n) : 0;
  }
  return layout().page_count;
}

bool reader_page_lines(uint64_t page, uint64_t* first_line, uint64_t* end_line) {
  const Layout& lay = layout();
  if (page >= lay.page_count) return false;
  uint64_t first = lay.page_starts[page];
  if (first >= lay.line_count) return false;
  uint64_t end = page + 1 < lay.page_count ? lay.page_starts[page + 1] : lay.line_count;
  if (end > lay.line_count || end < first) end = lay.line_count;
  *first_line = first;
  *end_line = end;
  return true;
}

uint64_t reader_page_first_word(uint64_t page) {
  uint64_t first, end;
  if (!reader_page_lines(page, &first, &end)) return 0;
  return layout().lines[first].first_word;
}

uint64_t reader_position_word() {
  const ReaderState& r = g_reader.state;
  if (book_is_fixed_layout()) return r.current_page;
  return reader_page_first_word(r.current_page);
}

uint64_t reader_clamp_page(uint64_t page, uint64_t pages) {
  if (pages == 0) return 0;
  return page < pages ? page : pages - 1;
}

uint64_t reader_page_of_offset(uint64_t word) {
  // The answer is the page before the first one that starts after word or
  // whose start is not a valid line. Page starts rise and lines' first words
  // never fall in every Layout that pagination makes or the saved file gives
  // (both check it), so that test turns true once and stays true: a search
  // finds the same page as a walk from page 0. Pages hold about as many
  // words each, so the search starts where word falls in proportion and
  // widens from there; a contents list of hundreds of rows then costs a few
  // probes of the large line array a row instead of a full halving.
  const Layout& lay = layout();
  const uint64_t pages = lay.page_count;
  auto stops = [&lay, word](uint64_t p) {
    uint64_t line = lay.page_starts[p];
    return line >= lay.line_count || lay.lines[line].first_word > word;
  };
  uint64_t lo = 0, hi = pages;  // the first stopping page lies in [lo, hi]
  uint64_t words = lay.line_count ? lay.lines[lay.line_count - 1].end_word : 0;
  if (pages > 2 && words > 0) {
    uint64_t guess = word >= words ? pages - 1 : word * pages / words;
    uint64_t step = 1;
    if (stops(guess)) {
      hi = guess;
      while (hi > lo) {
        uint64_t p = hi - lo > step ? hi - step : lo;
        if (!stops(p)) {
          lo = p + 1;
          break;
        }
        hi = p;
        step *= 2;
      }
    } else {
      lo = guess + 1;
      while (lo < hi) {
        uint64_t p = hi - lo > step ? lo + step - 1 : hi - 1;
        if (stops(p)) {
          hi = p;
          break;
        }
        lo = p + 1;
        step *= 2;
      }
    }
  }
  while (lo < hi) {
    uint64_t mid = lo + (hi - lo) / 2;
    if (stops(mid)) hi = mid;
    else lo = mid + 1;
  }
  return lo > 0 ? lo - 1 : 0;
}

uint64_t reader_page_of_stored(uint64_t pos, bool word) {
  return word && !book_is_fixed_layout() ? reader_page_of_offset(pos) : pos;
}

uint64_t reader_bookmark_page(const Bookmark& mark) {
  return reader_clamp_page(reader_page_of_stored(mark.pos, mark.kind == kBookmarkWord), reader_page_count());
}

void reader_reanchor_bookmarks() {
  if (book_is_fixed_layout()) return;
  uint64_t pages = layout().page_count;
  bool changed = false;
  Bookmark* marks = bookmark_array();
  for (uint32_t i = 0; i < bookmark_count(); i++) {
    if (marks[i].kind != kBookmarkPage) continue;
    bookmark_set_word_pos(i, reader_page_first_word(reader_clamp_page(marks[i].pos, pages)));
    changed = true;
  }
  if (changed) reader_notes_changed();
}

void reader_notes_changed() {
  notes_save(g_reader.state.book_path);
  reader_bump_generation();
}

void reader_open_book(const char* path, size_t length) {
  ReaderState& r = g_reader.state;
  AppState& app = app_state();
  Layout& lay = layout();
  reader_bump_generation();
  if (r.book_open) {
    library_update_progress();
    bool same_path = length < kReaderPathSize && std::strlen(r.book_path) == length &&
                     std::memcmp(r.book_path, path, length) == 0;
    if (same_path && params_match_settings(lay.params) && file_identity_key(r.book_path) == r.file_key &&
        (book_is_fixed_layout() || r.current_page < lay.page_count)) {
      app.screen = kScreenReader;
      app.screen_presented = false;
      r.page_turns = 0;
      r.back_page = {};
      return;
    }
  }
  // A path that does not fit is refused rather than cut: a cut path names
  // another file.
  std::memset(r.book_path, 0, sizeof r.book_path);
  r.book_open = 0;
  if (length >= kReaderPathSize || std::memchr(path, '\0', length) != nullptr) {
    book_set_error("This book's path is too long.");
    ui_message_wait(book_last_error(), kOpenFailWaitMs);
    return;
  }
  std::memcpy(r.book_path, path, length);
  ui_message_box(kOpeningText);

  if (!book_open(r.book_path)) {
    ui_message_wait(book_last_error(), kOpenFailWaitMs);
    r.book_open = 0;
    return;
  }
  timing_mark("open:parsed");
  r.file_key = file_identity_key(r.book_path);
  notes_load(r.book_path);
  // Made when the navigation panel first looks at it.
  contents_build_later(build_contents);
  timing_mark("open:toc");
  int32_t saved_size = 0;
  uint64_t saved = position_load(r.book_path, &saved_size);
  params_from_settings(&lay.params);

  if (book_is_fixed_layout()) {
    r.current_page = reader_clamp_page(saved, reader_page_count());
  } else {
    load_layout();
    if (lay.line_count == 0) {
      ui_message_wait(kNoPagesText, kNoPagesWaitMs);
      r.book_open = 0;
      return;
    }
    r.current_page = reader_page_of_offset(saved);
    reader_reanchor_bookmarks();
  }
  timing_mark("open:paginated");
  r.book_open = 1;
  app.screen = kScreenReader;
  app.screen_presented = false;
  r.page_turns = 0;
  r.back_page = {};
  r.page_changed = 0;
  r.page_turned = 0;
  library_update_progress();
  library_write();
}

bool reader_open_headless(const char* path) {
  ReaderState& r = g_reader.state;
  std::memset(r.book_path, 0, sizeof r.book_path);
  r.book_open = 0;
  size_t length = std::strlen(path);
  if (length >= kReaderPathSize) {
    book_set_error("This book's path is too long.");
    return false;
  }
  std::memcpy(r.book_path, path, length);
  reader_bump_generation();
  if (!book_open(r.book_path)) return false;
  r.file_key = file_identity_key(r.book_path);
  notes_load(r.book_path);
  contents_build_later(build_headless_contents);
  params_from_settings(&layout().params);
  r.book_open = 1;
  r.current_page = 0;
  r.back_page = {};
  r.page_turns = 0;
  r.page_changed = 0;
  r.page_turned = 0;
  return true;
}

void reader_relayout() {
  ReaderState& r = g_reader.state;
  if (!r.book_open || book_is_fixed_layout()) return;
  uint64_t word = reader_page_first_word(r.current_page);
  bool had_back = r.back_page.present != 0;
  uint64_t back_word = had_back ? reader_page_first_word(r.back_page.index) : 0;
  load_layout();
  r.current_page = reader_page_of_offset(word);
  if (had_back) r.back_page = {reader_page_of_offset(back_word), 1};
  else r.back_page = {};
}
