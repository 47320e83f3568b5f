// The Book menu of the reader's top bar ("More"): notes, the beginning, go to
// page, mark as read, export, the book's information, settings, close.
#pragma once
#include <cstddef>
#include <cstdint>

#include "display/input.h"

constexpr int32_t kExportToastMs = 2500;
constexpr size_t kInfoTitleLineSize = 600;
constexpr size_t kInfoAuthorLineSize = 300;
constexpr size_t kInfoCountsLineSize = 80;
constexpr size_t kInfoFileLineSize = 4400;

enum BookMenuRow : int {
  kBookRowNotes = 0,
  kBookRowBeginning,
  kBookRowGotoPage,
  kBookRowMarkRead,
  kBookRowExport,
  kBookRowAbout,
  kBookRowSettings,
  kBookRowClose,
  kBookMenuRows,
};

// The lines of "About this book" for the open book; a line that does not fit
// its buffer is empty.
struct BookInfo {
  char title[kInfoTitleLineSize];      // "Title: " + title
  char author[kInfoAuthorLineSize];    // "Author: " + author
  char counts[kInfoCountsLineSize];    // "Pages: " + pages + "   Words: " + words
  char file[kInfoFileLineSize];        // the book's file as this computer names it
};
void book_info_lines(BookInfo* out);
// "About this book" as a text page; returns the wait's code.
EventCode book_info_show();
// The book's reading record gets progress 100 and the finished flag, and
// "library.tsv" is written.
void book_mark_as_read();

// Show the menu once, run the chosen row and return (Back returns at once).
void book_menu_screen();
