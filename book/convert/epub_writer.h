// Writing a ConvertedBook as an EPUB 2 book: the container, an OPF 2.0
// package, an NCX table of contents, one XHTML file per chapter and the
// images, all stored (not compressed) in a ZIP archive that is assembled in
// memory and written to "<out>.part" in one go, then renamed over out.
// Limits: 65,535 entries, no entry of 0xF0000001 bytes or more, and the
// whole archive within 32-bit offsets and the book reader's 1 GiB.
#pragma once
#include <cstddef>
#include <cstdint>

#include "book/convert/converted_book.h"

constexpr uint64_t kConvertZipEntryLimit = 0xF0000001u;  // an entry this large is refused
constexpr uint32_t kConvertZipMaxEntries = 65535;

// An archive being built: local headers and data in one buffer, the central
// directory in another. Once anything failed every later call is refused.
struct ConvertZip {
  ConvertText archive;
  ConvertText directory;
  uint32_t entries;
  bool failed;
};

// Append one stored entry (UTF-8 name, n bytes); a refused entry marks the archive failed.
void convert_zip_write(ConvertZip* zip, const char* name, const void* bytes, size_t n);
// Append the central directory and the end record; false when the archive failed.
bool convert_zip_finish(ConvertZip* zip);
void convert_zip_free(ConvertZip* zip);

// Write book as an EPUB at out (a device path) through "<out>.part": true
// when the complete file is in place. On failure no ".part" file is left and
// an existing out is untouched.
bool convert_epub_write(const ConvertedBook* book, const char* out);
