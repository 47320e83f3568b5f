// The open book as the reader sees it: ReaderState (path, current and back
// page, page-turn bookkeeping the main loop reads), opening a book from its
// path to a laid-out first page, and relayout after a change of text
// settings, font or orientation that keeps the reader on the same text.
// One book at a time; application thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "ui/list_menu.h"

struct Bookmark;

constexpr size_t kReaderPathSize = 4096;  // book_path, NUL included

struct ReaderState {
  char book_path[kReaderPathSize];
  uint8_t book_open;
  uint64_t current_page;    // index into the page starts; the document page of a fixed-layout book
  OptionalIndex back_page;  // where to return after a jump (link, slider, contents row)
  int64_t file_key;         // file_identity_key of the open file
  uint64_t page_turns;      // since the book was opened
  uint8_t page_changed;     // the main loop saves the position and clears it
  uint8_t page_turned;      // a plain page turn happened since the main loop cleared it
};

ReaderState& reader_state();

// Open the book at path (length bytes). Callers look at book_open afterwards;
// on failure the message has been shown and the previous book stays closed.
void reader_open_book(const char* path, size_t length);
// The command-line modes' opening: the book, its notes and contents and the
// text settings in force, without messages, the saved position, the saved
// pagination or the library; the caller paginates. False with the book
// core's error text set.
bool reader_open_headless(const char* path);
// Paginate the open text book again with the LayoutParams, font and screen
// now in force, keeping the current and back pages on their first words.
void reader_relayout();
// Page bookmarks become word bookmarks at their page's first word.
void reader_reanchor_bookmarks();
// page, or the last of pages when beyond it (0 when there are none).
uint64_t reader_clamp_page(uint64_t page, uint64_t pages);
// The last page whose first word is at or before word (0 when none).
uint64_t reader_page_of_offset(uint64_t word);

// The page a stored position lies on, not held to the last page: a word
// index (word set, text books only) is the page that holds it; a page index
// (fixed-layout books, page bookmarks) is that page.
uint64_t reader_page_of_stored(uint64_t pos, bool word);
// The page a bookmark of the open book shows on, held to the last page.
uint64_t reader_bookmark_page(const Bookmark& mark);

// Pages of the open book: the document's pages for fixed-layout books, else
// the Layout's.
uint64_t reader_page_count();
// Lines [first, end) of a page of the Layout; false when the page or its
// start is not valid.
bool reader_page_lines(uint64_t page, uint64_t* first_line, uint64_t* end_line);
// First word of a page's first line; 0 when the page or line is not valid.
uint64_t reader_page_first_word(uint64_t page);
// The position the main loop saves: the page of a fixed-layout book, else the
// first word of the current page.
uint64_t reader_position_word();
// Every change that may make pre-drawn pages stale bumps this one counter
// (AppState.page_generation); the page cache compares it.
void reader_bump_generation();
// Highlights, notes or bookmarks of the open book changed: save its notes
// file, and forget pages drawn ahead, which show the old marks.
void reader_notes_changed();
// A jump (contents row, note, search hit, page number): the page left
// becomes the back page, the position is saved and pre-drawn pages are stale.
void reader_jump(uint64_t page);
// Fresh paginations made (not loaded from a saved file) in this process; for
// tests and benchmarks.
uint64_t reader_fresh_paginations();
