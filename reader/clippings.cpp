// The clippings export. See clippings.h.
#include "reader/clippings.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "book/book.h"
#include "book/highlight_rect.h"
#include "book/notes.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "reader/open.h"
#include "reader/word_range.h"
#include "ui/text.h"

namespace {

constexpr const char* kEnd = "\r\n";
constexpr const char* kRule = "==========";

// Text as one line of the file: a CR or LF inside it would split its entry.
void append_line_text(std::string* out, const char* text, size_t length) {
  size_t at = out->size();
  out->append(text, length);
  for (size_t i = at; i < out->size(); i++) {
    if ((*out)[i] == '\r' || (*out)[i] == '\n') (*out)[i] = ' ';
  }
}

// The book line and the location line of one entry, and the empty line
// after them; false when the two lines would not fit their buffer.
bool append_head(std::string* out, const char* kind, uint64_t page, int64_t time) {
  char location[96];
  int n = std::snprintf(location, sizeof location, "- Your %s on page %" PRIu64 " | Added on %" PRId64 "\r\n\r\n", kind,
                        page + 1, time);
  if (n < 0 || static_cast<size_t>(n) >= sizeof location) return false;
  const char* title = book_title();
  const char* author = book_author();
  size_t title_length = std::strlen(title), author_length = std::strlen(author);
  if (title_length + author_length + 5 + static_cast<size_t>(n) >= kClippingsHeadSize) return false;
  append_line_text(out, title, title_length);
  out->append(" (");
  append_line_text(out, author, author_length);
  out->append(")\r\n");
  out->append(location, static_cast<size_t>(n));
  return true;
}

void append_tail(std::string* out) {
  out->append(kEnd);
  out->append(kRule);
  out->append(kEnd);
}

}  // namespace

bool clippings_file_name(char* out, size_t capacity, const char* book_path) {
  if (capacity) out[0] = 0;
  const char* base = path_file_name(book_path);
  size_t length = std::strlen(base);
  const char* dot = std::strrchr(base, '.');
  if (dot && dot != base && static_cast<size_t>(base + length - dot) <= kClippingsExtensionMax) {
    length = static_cast<size_t>(dot - base);
  }
  length = text_utf8_cut(base, length, kClippingsNameMax);
  if (length + 5 > capacity) return false;
  for (size_t i = 0; i < length; i++) {
    unsigned char c = static_cast<unsigned char>(base[i]);
    out[i] = c == '/' || c == ':' || c == '\\' || c < 32 ? '_' : static_cast<char>(c);
  }
  std::memcpy(out + length, ".txt", 5);
  return true;
}

bool clippings_build(std::string* out) {
  out->clear();
  const bool fixed = book_is_fixed_layout();
  const Highlight* highlights = highlight_array();
  for (uint32_t i = 0, n = highlight_count(); i < n; i++) {
    const Highlight& h = highlights[i];
    uint64_t page = reader_page_of_stored(h.start, true);
    size_t note_length = std::strlen(h.note);
    HighlightRect rect;
    highlight_rect_parse(&rect, h.note, note_length);
    if (!append_head(out, "Highlight", page, h.time)) return false;
    if (!fixed) {
      words_join_each(h.start, h.end, [out](const char* text, size_t length) {
        append_line_text(out, text, length);
        return true;
      });
    } else if (rect.valid) {
      const char* text = std::strchr(h.note, '|') + 1;
      append_line_text(out, text, std::strlen(text));
    }
    append_tail(out);
    if (note_length == 0 || std::strcmp(h.note, "mark") == 0 || rect.valid) continue;
    if (!append_head(out, "Note", page, h.time)) return false;
    append_line_text(out, h.note, note_length);
    append_tail(out);
  }
  const Bookmark* marks = bookmark_array();
  for (uint32_t i = 0, n = bookmark_count(); i < n; i++) {
    if (!append_head(out, "Bookmark", reader_bookmark_page(marks[i]), marks[i].time)) return false;
    append_tail(out);
  }
  return true;
}

bool clippings_export() {
  fs_mkdir(kClippingsFolder, 0755);
  char name[kClippingsNameMax + 8];
  char path[kClippingsPathSize];
  char temp[kTempPathSize];
  if (!clippings_file_name(name, sizeof name, reader_state().book_path)) return false;
  int n = std::snprintf(path, sizeof path, "%s/%s", kClippingsFolder, name);
  if (n < 0 || static_cast<size_t>(n) >= sizeof path || !file_temp_path(temp, path)[0]) return false;
  std::string text;
  return clippings_build(&text) && file_write_atomic(path, text.data(), text.size());
}
