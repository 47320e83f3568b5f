// The HTML of a MOBI book (a MOBI 6 part between page breaks, or a KF8
// part put together from its skeleton and fragments) into chapters: the
// body kept, Kindle-only tags and the head, guide and style sections
// dropped, a title found, and image and link references rewritten to the
// converted book's names. A part past 4 MiB is cut at a paragraph end, so
// that its chapters stay under the chapter limit with their references
// rewritten.
#pragma once
#include <cstddef>
#include <string_view>

#include "book/convert/converted_book.h"

constexpr size_t kMobiEmptyCheck = 4000;     // bytes of a part looked at for text
constexpr size_t kMobiTitleSearch = 3000;    // bytes searched for a first line
constexpr size_t kMobiFirstLineTitle = 80;   // a first line this long at most names the chapter
constexpr size_t kMobiPartMax = 4u << 20;

// A MOBI 6 link to a place in the text ("filepos=") is written as this
// prefix and the place, until the chapter that holds the place is known.
constexpr char kMobiFileposLink[] = "filepos:";

// Add the chapters of one part (UTF-8 HTML), written as well-formed XHTML.
// kf8: a KF8 part, whose images are named by "kindle:embed:"; otherwise
// MOBI 6, with "recindex=" and "filepos=". title, when given, names the
// part's (first) chapter; otherwise its first heading or short first line.
void mobi_html_to_xhtml(ConvertedBook* book, const char* html, size_t n, bool kf8, const char* title = nullptr);

// Where to cut HTML longer than max bytes: after the last paragraph end
// within them, else before the last tag, else at a character boundary.
size_t mobi_cut_point(std::string_view html, size_t max);
