// Plain text into chapters: paragraphs from blank lines or from single
// lines (whichever the text uses), chapter headings from their first words
// ("Chapter 3", "Luku 5", "Prologue"...), and a new chapter after every
// 120,000 bytes. Files of at most 64 MiB.
#pragma once
#include <cstddef>

#include "book/convert/converted_book.h"

constexpr size_t kTxtMaxFileSize = 64u << 20;
constexpr size_t kTxtHeadingMin = 3;
constexpr size_t kTxtHeadingMax = 70;
constexpr size_t kTxtHeadingJoinBelow = 2001;  // a heading joins a chapter this short
constexpr size_t kTxtChapterSoftMax = 120000;  // a paragraph after this many bytes starts a chapter

// The TXT branch of the conversion: read, bring to UTF-8, chapter. False
// with the error text set ("This text file could not be read").
bool txt_convert(const char* path, ConvertedBook* book);
// The chaptering over UTF-8 text (its line ends are rewritten in place);
// plain-text PRC books come through here too.
void txt_convert_utf8(ConvertedBook* book, char* text, size_t n);
