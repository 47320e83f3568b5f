// Per-book reading positions: one small file "<key>.pos" in the state folder
// holding the first word of the current page (the page for a fixed-layout
// book) and the text size it was read at. Books are keyed by the FNV-1a 64
// hash of their path, so a book keeps its place as long as its path stays.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int32_t kPositionDefaultTextSize = 40;
constexpr int32_t kPositionMinTextSize = 24;
constexpr int32_t kPositionMaxTextSize = 64;
constexpr size_t kStatePathSize = 4200;

struct ReadingPosition {
  uint64_t position;  // first word of the page, or the page of a fixed-layout book
  int32_t text_size;  // pixels
};

// FNV-1a 64 over the bytes of the book path (the key of ".pos" and ".notes").
uint64_t book_path_key(const char* path);
// The state folder: FOLIVEX_STATE, else "/mnt/us/fv/state".
const char* book_state_folder();
// "<state folder>/<16 hex digits of the key><suffix>" into out; false when it
// does not fit.
bool book_state_file(char* out, size_t cap, const char* book_path, const char* suffix);

// The saved position (0 when none); text_size gets the saved size, 40 when
// none or outside 24..64.
uint64_t position_load(const char* book_path, int32_t* text_size);
// Replace the position file whole; the state folder must exist. False when
// the old file had to be kept.
bool position_save(const char* book_path, uint64_t position, int32_t text_size);
