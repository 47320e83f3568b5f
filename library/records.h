// The reading record of every book (progress percent, finished flag), kept in
// "/mnt/us/fv/state/library.tsv": one table of at most 3000 records in the
// order they were added, keyed by the book's file name (after the last "/"),
// so a book keeps its record when it moves to another folder. A record that
// would be added to a full table goes into one scratch record that is never
// saved. Application thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

constexpr uint64_t kLibraryIndexMax = 3000;
constexpr size_t kRecordNameSize = 200;  // 199 bytes and the NUL
constexpr size_t kRecordLineSize = 400;
constexpr size_t kRecordReadLineSize = 512;

struct LibraryIndexRecord {
  char name[kRecordNameSize];
  uint8_t progress;  // percent, 0..100 when written by the program
  uint8_t finished;  // bit 0: the book is finished ("Read")
};

// Empty the table and load "library.tsv" (once, at start-up).
void library_read();
// Write the whole table to "library.tsv" (the old file stays on failure).
void library_write();
// The first record whose name equals name (length bytes, cut to 199); null
// when none.
LibraryIndexRecord* library_find(const char* name, size_t length);
// The record of name, appended when absent (the cleared scratch record when
// the table is full).
LibraryIndexRecord* library_record_for(const char* name, size_t length);
// The file name part of a path (after the last "/"), cut to 199 bytes at a
// character boundary: the name a book's record, collection memberships and
// the last book go by. A view into path.
std::string_view library_record_name_of(const char* path);
// The same copied into out (kRecordNameSize bytes); returns its length.
size_t library_record_name(const char* path, char* out);
uint64_t library_record_count();
const LibraryIndexRecord* library_records();
// Set the record of the book at path to percent (0..100); 100 also marks it
// finished, and a finished book stays so. True when the record changed.
bool library_record_progress(const char* path, uint32_t percent);
// Make the book at path the library's last book (first in the Recent order)
// and turn the home screen to the page that shows it.
void library_put_last(const char* path);
// How the open book's and the audiobook's progress reach their records: the
// reader and the player sit above the library and register these at start.
// Each brings its record up to date and is true when the record changed.
struct LibraryProgressHooks {
  bool (*open_book)();  // false with no book open
  bool (*audiobook)();  // the audiobook the engine plays or played last
};
void library_set_progress_hooks(const LibraryProgressHooks& hooks);
// The save on every way out: the open book's (or audiobook's) progress, "library.tsv",
// "settings.txt" and "ui.txt", in that order.
void library_save_all();
// Save again what an earlier save could not write (platform/unsaved.h), at a
// save point of the reader's; nothing when everything is saved.
void library_save_pending();
// The audiobook the engine plays (or played last) brings its record up to
// the place reached, as reading does: "library.tsv" is written and the view
// rebuilt when the record changed (true).
bool library_follow_audio();
// library_save_all, then ask for a full refresh on the next present.
void library_save_all_refresh();
// The percent a reader at page (from 0) of page_count pages has read:
// 100 for fewer than 2 pages and on the last page.
uint32_t library_percent(uint64_t page, uint64_t page_count);
// Empty the table of reading records (tests).
void library_records_reset();
