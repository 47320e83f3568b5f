// The clippings export: every highlight, note and bookmark of the open book
// written into one text file in the "My Clippings" layout that e-reader note
// tools read, "/mnt/us/documents/Clippings/<book name>.txt", replaced whole
// on every export. Each entry is a book line, a location line, an empty
// line, the text and ten equals signs; every line ends in CR LF.
#pragma once
#include <cstddef>
#include <string>

constexpr const char* kClippingsFolder = "/mnt/us/documents/Clippings";
constexpr size_t kClippingsPathSize = 600;
constexpr size_t kClippingsNameMax = 150;   // bytes of the book's name kept
constexpr size_t kClippingsExtensionMax = 5;  // a longer last extension is part of the name
constexpr size_t kClippingsHeadSize = 1400;   // book and location lines of one entry

// The export's file name for a book path ("a:b.epub" -> "a_b.txt") into out;
// false (out empty) when it does not fit.
bool clippings_file_name(char* out, size_t capacity, const char* book_path);
// The whole export of the open book into out; false on a buffer overflow.
bool clippings_build(std::string* out);
// Write the export; true when the file was written and committed (an
// earlier export stays as it was otherwise).
bool clippings_export();
