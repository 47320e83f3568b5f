// The open book's highlights and bookmarks, kept in memory and saved to its
// notes file "<key>.notes" in the state folder (key as for positions). An
// older "<file name>.ann" is read when no ".notes" exists and never written.
// At most 512 highlights and 128 bookmarks. Pointers to the tables stay valid
// until the next notes_load; indexes shift down after a delete.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t kHighlightsMax = 512;
constexpr uint32_t kBookmarksMax = 128;
constexpr size_t kHighlightNoteSize = 512;
constexpr size_t kBookmarkLabelSize = 128;
constexpr size_t kNotesLineMax = 1023;

struct Highlight {
  uint64_t start;                  // first word
  uint64_t end;                    // word after the last; always above start
  char note[kHighlightNoteSize];   // the user's note, may be empty
  char colour;                     // 'y' by default
  int64_t time;                    // seconds since the epoch, when made
};

enum BookmarkKind : uint32_t {
  kBookmarkPage = 0,  // pos is a page index, written "BM"
  kBookmarkWord = 1,  // pos is a word index, written "BT"
};

struct Bookmark {
  uint64_t pos;
  char label[kBookmarkLabelSize];  // "Bookmark" by default
  int64_t time;                    // seconds since the epoch
  uint32_t kind;                   // BookmarkKind
};

// Replace the tables with the book's notes (empty when it has none). Always 1.
int notes_load(const char* book_path);
// Parse notes text (the lines of a notes file) into the tables, replacing them.
void notes_parse(const char* text, size_t length);
// Write the tables to the book's notes file, creating the state folder when
// missing. False when the old file had to be kept.
bool notes_save(const char* book_path);

uint32_t highlight_count();
Highlight* highlight_array();
// 0 when end <= start or the table is full.
int highlight_add(uint64_t start, uint64_t end, const char* note);
// 0 when index is out of range; a null note clears it.
int highlight_set_note(uint32_t index, const char* note);
void highlight_delete(uint32_t index);

uint32_t bookmark_count();
Bookmark* bookmark_array();
// 0 when the table is full; a null label gives "Bookmark".
int bookmark_add(uint64_t pos, const char* label, uint32_t kind);
// Turn a page bookmark into a word bookmark at word (after a relayout).
void bookmark_set_word_pos(uint32_t index, uint64_t word);
void bookmark_delete(uint32_t index);
