// The book model every converter fills and the EPUB writer reads: chapters
// of XHTML body markup with optional titles, images named "img%05d.<ext>",
// and the metadata. Arrays start at 32 entries and double; a text buffer
// grows to twice what it needs plus 4096 bytes. An allocation failure sets a
// flag and every later append is ignored, so it is reported once, at the
// end, as "Out of memory". Also the converters' shared error text.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

constexpr size_t kConvertFirstCapacity = 32;
constexpr size_t kConvertTextSlack = 4096;
constexpr size_t kConvertChapterTitleSize = 160;
constexpr size_t kConvertChapterTitleMax = 100;  // bytes of a heading kept as a title
constexpr size_t kConvertImageNameSize = 24;
constexpr size_t kConvertTitleSize = 300;
constexpr size_t kConvertAuthorSize = 200;
constexpr size_t kConvertLanguageSize = 16;
constexpr size_t kConvertErrorSize = 200;
// A chapter never reaches this size: the book reader refuses archive entries
// over 16 MiB, so a larger one would be cached and never open.
constexpr size_t kConvertChapterMax = 8u << 20;

// Rows of a book's own contents kept at most; the reader shows far fewer.
constexpr size_t kConvertTocMax = 4096;
constexpr uint32_t kConvertTocLevelMax = 31;

// A growable text buffer (not NUL-terminated).
struct ConvertText {
  char* data;
  size_t length;
  size_t capacity;
  bool failed;
};

struct ConvertChapter {
  ConvertText text;
  char title[kConvertChapterTitleSize];  // empty: no title
};

struct ConvertImage {
  char name[kConvertImageNameSize];  // "img%05d.jpg|png|gif|bmp"
  const uint8_t* data;
  size_t size;
  uint8_t* owned;  // freed with the book; null when data lies in the source
};

// One row of the book's own contents, when the source has them: the NCX is
// written from these rows, nested by level, instead of from chapter titles.
struct ConvertTocEntry {
  std::string label;     // UTF-8 text
  size_t chapter;        // the chapter it leads to (an empty one leads to the next)
  std::string fragment;  // an element id in that chapter; empty: its start
  uint32_t level;        // 0 for the outermost rows
};

struct ConvertedBook {
  ConvertChapter* chapters;
  size_t chapter_count;
  size_t chapter_capacity;
  ConvertImage* images;
  size_t image_count;
  size_t image_capacity;
  char title[kConvertTitleSize];
  char author[kConvertAuthorSize];
  char language[kConvertLanguageSize];
  int32_t cover;                    // image index, -1 none
  std::vector<ConvertTocEntry> toc;  // empty: the chapter titles are the contents
  std::unique_ptr<uint8_t[]> source;  // the source file's bytes while converting
  size_t source_size;
  bool failed;  // an allocation failed somewhere

  ConvertedBook();
  ~ConvertedBook();
  ConvertedBook(const ConvertedBook&) = delete;
  ConvertedBook& operator=(const ConvertedBook&) = delete;
};

// Append n bytes; grows to 2 * need + 4096. Ignored once the buffer failed.
void convert_text_append(ConvertText* text, const char* bytes, size_t n);
// Append a NUL-terminated text.
void convert_text_append(ConvertText* text, const char* text_z);
// Room for at least n more bytes; false (and the buffer failed) when it cannot grow.
bool convert_text_reserve(ConvertText* text, size_t n);
void convert_text_free(ConvertText* text);

// Append bytes XML-escaped: '"', '&', '<', '>' as entities, control
// characters below 32 other than tab and line feed dropped (line feeds
// become spaces when newline_space is set), every other byte copied.
void convert_text_append_escaped(ConvertText* text, const char* bytes, size_t n, bool newline_space = false);
// Bytes bytes[0..n) take once escaped (the same rules).
size_t convert_escaped_length(const char* bytes, size_t n);

// A new empty chapter (title cut to 100 bytes at a character boundary);
// null when the array cannot grow (the book is then marked failed).
ConvertChapter* convert_book_add_chapter(ConvertedBook* book, const char* title, size_t title_length);
ConvertChapter* convert_book_current_chapter(ConvertedBook* book);  // null before the first
// Set a chapter's title from a heading: its first 100 bytes.
void convert_chapter_set_title(ConvertChapter* chapter, const char* title, size_t length);

// Image kind by its first bytes: "jpg" (FF D8), "png" (89 50 4E 47, 9 bytes
// at least), "gif" ("GIF8", 7 bytes), "bmp" ("BM"); null for anything else.
const char* convert_image_kind(const uint8_t* data, size_t size);
// Add an image numbered number when it sniffs as one; its index, or -1 (not
// an image, or no memory). owned, when given, becomes the book's in either
// case. Numbers rise from one image to the next.
int32_t convert_book_add_image(ConvertedBook* book, uint32_t number, const uint8_t* data, size_t size,
                               uint8_t* owned);
// Index of the image numbered number, -1 when there is none.
int32_t convert_book_find_image(const ConvertedBook* book, uint32_t number);

// Markup as plain text: tags removed, entities decoded, white space folded
// to single spaces and trimmed (titles from headings and metadata fields).
std::string convert_clean_text(const char* markup, size_t n);

// True when some chapter holds markup.
bool convert_book_has_text(const ConvertedBook* book);
// True when the book or any chapter ran out of memory.
bool convert_book_out_of_memory(const ConvertedBook* book);

// The converters' error text (200 bytes), read through convert_error_text.
void convert_set_error(const char* text);
void convert_clear_error();
