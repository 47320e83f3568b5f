// The clippings export over arbitrary notes files, titles, authors, words and
// book paths: no crash, and every line of the export ends in CR LF (no bare
// CR or LF from a title, note or word can split an entry).
// Input: one flag byte (bit 0: a fixed-layout book), then five fields
// separated by NUL bytes: title, author, book path, words (space-separated),
// notes file text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "book/book.h"
#include "book/notes.h"
#include "reader/clippings.h"
#include "reader/open.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = (book_set_error_echo(false), true);
  (void)quiet;
  if (size < 1) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string fields[5];
  for (int i = 0; i < 5; i++) {
    size_t nul = i < 4 ? rest.find('\0') : std::string_view::npos;
    fields[i] = std::string(rest.substr(0, nul));
    rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
  }
  book_close();
  std::string_view words = fields[3];
  while (!words.empty()) {
    size_t space = words.find(' ');
    std::string_view w = words.substr(0, space);
    if (!w.empty()) book_add_word(w.data(), w.size(), w[0] == '!' ? kWordImage : kWordRegular, kBreakNone);
    words = space == std::string_view::npos ? std::string_view() : words.substr(space + 1);
  }
  book_set_fixed_layout(data[0] & 1);
  BookMeta* meta = book_meta();
  book_copy_text(meta->title, sizeof meta->title, fields[0].data(), fields[0].size());
  book_copy_text(meta->author, sizeof meta->author, fields[1].data(), fields[1].size());
  ReaderState& r = reader_state();
  book_copy_text(r.book_path, sizeof r.book_path, fields[2].data(), fields[2].size());
  notes_parse(fields[4].data(), fields[4].size());

  char name[kClippingsNameMax + 8];
  if (clippings_file_name(name, sizeof name, r.book_path) && std::strlen(name) > kClippingsNameMax + 4) std::abort();
  std::string out;
  if (!clippings_build(&out)) return 0;
  for (size_t i = 0; i < out.size(); i++) {
    if (out[i] == '\n' && (i == 0 || out[i - 1] != '\r')) std::abort();
    if (out[i] == '\r' && (i + 1 >= out.size() || out[i + 1] != '\n')) std::abort();
  }
  return 0;
}
