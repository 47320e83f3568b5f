// FictionBook 2 into chapters: the FB2 vocabulary mapped tag by tag onto
// XHTML, one chapter per body and per top-level section, Base64 binaries
// as images (at most 400), and title, author, language and cover from the
// description's title-info. Files of at most 128 MiB, or an FB2 of at most
// 16 MiB inside a ZIP archive.
#pragma once
#include <cstddef>
#include <cstdint>

#include "book/convert/converted_book.h"

constexpr size_t kFb2MaxFileSize = 128u << 20;
constexpr size_t kFb2MetadataRead = 262136;     // bytes read for the library scan
constexpr size_t kFb2EncodingSniff = 280;       // bytes searched for the declared encoding
constexpr size_t kFb2MarkerSearch = 4096;       // "<FictionBook" must start within these
constexpr size_t kFb2MinSize = 12;
constexpr size_t kFb2MaxBinaries = 400;
constexpr size_t kFb2IdSize = 80;               // binary ids and hrefs: 79 bytes
constexpr size_t kFb2TagNameMax = 31;
constexpr size_t kFb2SectionSplitAt = 201;      // a top-level section starts a chapter after this many bytes
constexpr size_t kFb2CaptureSize = 300;         // raw bytes of a description field looked at
constexpr size_t kFb2NameSize = 80;             // first and last name
constexpr size_t kFb2LanguageKept = 8;

// The FB2 branch of the conversion. False with the error text set ("This
// FB2 file could not be read", "This is not an FB2 book", "This FB2 book has
// no text"); an allocation failure marks the book instead.
bool fb2_convert(const char* path, ConvertedBook* book);
// The same over bytes already in memory (for tests and fuzzing).
bool fb2_convert_bytes(ConvertedBook* book, const uint8_t* bytes, size_t n);
// Title and author from the head of the file for the library scan; 1 when
// either was found.
int fb2_read_title_author(const char* path, char* title, size_t title_cap, char* author, size_t author_cap);
// Whether a file name is that of an FB2 book packed alone in a ZIP archive
// ("name.fb2.zip", any case), as FB2 books are often passed around; such a
// file converts and is listed like a ".fb2" file.
bool fb2_is_zipped(const char* name);
// The code page an FB2 file declares in its first 280 bytes: 1251, 1252
// ("1252" or "8859-1"), 65001 for any other value, 0 when none is declared.
int fb2_declared_code_page(const uint8_t* bytes, size_t n);
