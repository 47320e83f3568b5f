// The library view of the home screen: the LibraryEntry indexes of the last
// scan in display order, rebuilt (never edited) from the scan table, the
// reading records, the collections, the new-books list and the user's modes.
// Sort, filter and grid live in UiState (they persist in "ui.txt"); search,
// author, collection, the Morning Paper pin and the last closed book live
// only in memory. Also the documents rescan. Application thread only.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint64_t kViewMaxEntries = 10000;
constexpr size_t kViewSearchSize = 64;
constexpr size_t kViewAuthorSize = 128;
constexpr size_t kViewLastBookSize = 200;

enum LibrarySort : uint8_t {
  kSortRecent = 0,
  kSortTitle = 1,
  kSortAuthor = 2,
};

enum LibraryFilter : uint8_t {
  kFilterAll = 0,
  kFilterBooks = 1,
  kFilterDocs = 2,
  kFilterAudiobooks = 3,
  kFilterUnread = 4,
  kFilterRead = 5,
  kFilterCollection = 6,
  kFilterAuthor = 7,
};

struct LibraryView {
  uint16_t indexes[kViewMaxEntries];
  uint64_t count;
  char search[kViewSearchSize];
  char filter_author[kViewAuthorSize];  // the author menu's 127-byte cut
  uint64_t filter_collection;
  uint64_t pinned_paper;
  uint8_t pinned_paper_set;
  char last_book[kViewLastBookSize];
};

LibraryView& library_view();
// "Recent", "Title" or "Author" ("Recent" for an unknown value).
const char* library_sort_label(uint8_t sort);
// "All", "Books", "Docs", "Audiobooks", "Unread", "Read", "Collection" or
// "Author"; empty for an unknown value.
const char* library_filter_label(uint8_t filter);
// Increased by every rescan: a LibraryEntry index kept across a wait is
// stale when this changed.
uint32_t library_generation();
// FOLIVEX_DOCS (a folder of the host, never remapped) when set, else
// "/mnt/us/documents".
const char* library_documents_folder();
// The library's path of a host file that lies inside the documents folder
// in force (that folder's path, then the rest of the file's) into out
// (capacity bytes); false for a file outside it, or one that cannot be
// resolved or does not fit.
bool library_documents_path_of(const char* host_path, char* out, size_t capacity);
// Rescan the documents folder, pin the newest Morning Paper edition and
// rebuild the view.
void library_rescan();
// Rebuild the indexes from the current scan table and modes.
void library_view_rebuild();
// The view's order of two LibraryEntry indexes (valid after a rebuild).
bool library_view_less(uint16_t a, uint16_t b);
// Whether entry i is a new book: its position in the new-books list, or -1.
int32_t library_entry_is_new(uint64_t i);
// The author field of entry i up to its first NUL.
const char* library_author_slice(uint64_t i, size_t* length);
// The author of entry i as the author menu stores it (cut to 127 bytes at a
// character boundary) into out (kViewAuthorSize bytes).
char* library_author_cut(uint64_t i, char* out);
