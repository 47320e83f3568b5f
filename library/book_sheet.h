// The book sheet ("About this book"), opened by a long press on a book of
// the home screen: the cover, title, author, file type and size and the
// progress, with five buttons: Open, Mark as read or unread, Add to and
// Remove from a collection, and Delete from device (a move to the trash).
// The sheet keeps the book's path: when the library is rescanned while it
// waits, it finds the book again by path, and closes when it has gone.
#pragma once
#include <cstdint>
#include <span>
#include <string>

constexpr int kSheetButtonsTop = 700;
constexpr int kSheetButtonPitch = 136;
constexpr int kSheetButtonHeight = 120;
constexpr int kSheetButtons = 5;

enum SheetButton {
  kSheetOpen = 0,
  kSheetMarkRead = 1,
  kSheetAddToCollection = 2,
  kSheetRemoveFromCollection = 3,
  kSheetDelete = 4,
};

// A book going to the trash stops playing: the audio layer above the
// library registers at start what stops it (paths: the book's files).
void library_sheet_set_release_hook(void (*release)(std::span<const std::string> paths));

// Run the sheet for LibraryEntry i; returns to the home screen (or into the
// book it opened).
void library_book_sheet(uint64_t i);
// The button under a tap at y below the header: 0..4, or -1 (above the
// first frame or below the last one's pitch). A tap in the gap under a
// frame counts for that frame.
int library_sheet_button_at(int y);
