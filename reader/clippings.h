// The clippings export: every highlight, note and bookmark of the open book
// written into one text file in the "My Clippings" layout that e-reader note
// tools read, "/mnt/us/documents/Clippings/<book name>.txt", replaced whole
// on every export. Each entry is a book line, a location line, an empty
// line, the text and ten equals signs; every line ends in CR LF.
//
// One export file belongs to one book: "Manual.epub" and "Manual.pdf" do not
// share "Manual.txt". Which book owns which name is kept in the state
// folder; a name another book owns is passed over for "<name>.<ext>.txt",
// then "<name> (<key>).txt" with a short key of the book's path. A file of
// that name from before owners were kept is this book's only when its first
// line names this book.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

constexpr const char* kClippingsFolder = "/mnt/us/documents/Clippings";
constexpr const char* kClippingsOwnersPath = "/mnt/us/fv/state/clippings-owners.tsv";
constexpr uint64_t kClippingsOwnersMax = 4u << 20;
constexpr size_t kClippingsPathSize = 600;
constexpr size_t kClippingsNameMax = 150;   // bytes of the book's name kept
constexpr size_t kClippingsExtensionMax = 5;  // a longer last extension is part of the name
constexpr size_t kClippingsHeadSize = 1400;   // book and location lines of one entry

// The export's file name for a book path ("a:b.epub" -> "a_b.txt") into out;
// false (out empty) when it does not fit.
bool clippings_file_name(char* out, size_t capacity, const char* book_path);
// The whole export of the open book into out; false on a buffer overflow.
bool clippings_build(std::string* out);
enum ClippingsResult {
  kClippingsFailed = 0,   // nothing was changed
  kClippingsWritten = 1,  // the book's export file was written and committed
  kClippingsNothing = 2,  // no highlight, note or bookmark: no file was touched
};
// Write the export into the book's own file (an earlier export stays as it
// was unless this one is committed). An export with nothing in it never
// replaces a file.
ClippingsResult clippings_export();
