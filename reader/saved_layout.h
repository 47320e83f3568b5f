// Saved pagination: each book's Layout in a small binary ".lay" file under
// "/mnt/us/fv/state/layout", named by the Wyhash of the book path and keyed
// by everything that shapes the layout (the file's identity, font choice,
// text settings, screen size, word count, language), so that reopening a
// book skips the pagination. One file per book path; only the last
// conditions are kept. The open book's path and file key come from the
// caller (the reader's state), so this module needs nothing above it.
//
// Format, little-endian: header "FVLO", line_count u32 (1..4,000,000),
// page_count u32 (1..line_count), reserved u32, key u64; then per line
// first_word u32, end_word u32, y f32, width f32, gap_count u16,
// first_offset u16, split_len u16, justify u8, pad u8; then page_count page
// starts u32 (0 first, strictly rising, below line_count). Bytes after them
// are ignored.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t kLayPathSize = 300;
constexpr uint32_t kLayMaxLines = 4000000;
constexpr size_t kLayHeaderSize = 24;
constexpr size_t kLayLineSize = 24;
constexpr uint64_t kLayKeyLaneStart = 0xad5bdefb69d8a063ull;
constexpr char kLayFolder[] = "/mnt/us/fv/state/layout";

// File size x 1,000,003 + modification time in seconds, with 64-bit
// wrap-around; each part is -1 when the file cannot be examined.
int64_t file_identity_key(const char* path);

// The validity key of a saved pagination of the open book: the file key,
// the font choice, LayoutParams, the screen size, the word count, the
// book's language and the revision of the line-breaking rules.
uint64_t layout_key(int64_t file_key);

// "/mnt/us/fv/state/layout/<wyhash of book_path, hex>.lay" into out
// (kLayPathSize bytes); empty when it does not fit. Returns out.
char* layout_cache_path(char* out, const char* book_path);

// Leave a valid Layout in place for the open book: the saved one when its
// file is valid for the present conditions, else a fresh pagination at
// LayoutParams.font_size, marked dirty when it succeeded.
void layout_load(const char* book_path, int64_t file_key);

// Write the Layout when it is dirty, not empty and the book is not
// fixed-layout (the main loop's step after a fresh pagination). Clears the
// dirty flag first; true when the file was written and committed.
bool layout_save(const char* book_path, int64_t file_key);
