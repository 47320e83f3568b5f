// Highlights and bookmarks of the open book and their notes file.
//
// The file is plain text, one record per line, fields separated by single
// spaces, the free text (note, label) last so it may hold spaces:
//   HL <start> <end> <time> <colour> <note>
//   BT|BM <pos> <time> <label>
// Lines that do not parse are skipped: a damaged line (junk text, a run of
// NUL bytes) costs that one record, never the file. Notes and labels are written with line breaks turned into
// spaces, since a break inside one would split the record.
#include "book/notes.h"
#include "platform/file_handle.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "book/book.h"
#include "book/position.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "platform/read_lines.h"
#include "platform/unsaved.h"

namespace {

struct NotesState {
  Highlight highlights[kHighlightsMax];
  uint32_t highlight_count;
  Bookmark bookmarks[kBookmarksMax];
  uint32_t bookmark_count;
};

NotesState g_notes;

// A small cursor over one line, reading the fields the way the file writes them.
struct LineCursor {
  std::string_view rest;

  void skip_spaces() {
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  }
  bool read_u64(uint64_t* out) {
    skip_spaces();
    uint64_t value = 0;
    size_t n = 0;
    while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') {
      uint64_t digit = static_cast<uint64_t>(rest[n] - '0');
      if (value > (UINT64_MAX - digit) / 10) return false;
      value = value * 10 + digit;
      ++n;
    }
    if (n == 0 || !field_ends(n)) return false;
    rest.remove_prefix(n);
    *out = value;
    return true;
  }
  bool read_i64(int64_t* out) {
    skip_spaces();
    bool negative = !rest.empty() && rest.front() == '-';
    if (negative) rest.remove_prefix(1);
    uint64_t magnitude = 0;
    if (!read_u64(&magnitude)) return false;
    if (magnitude > (negative ? uint64_t{1} << 63 : static_cast<uint64_t>(INT64_MAX))) return false;
    *out = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return true;
  }
  bool read_char(char* out) {
    skip_spaces();
    if (rest.empty()) return false;
    *out = rest.front();
    rest.remove_prefix(1);
    return true;
  }
  // The rest of the line after the separating spaces (maybe empty).
  std::string_view tail() {
    skip_spaces();
    return rest;
  }
  bool field_ends(size_t n) const { return n == rest.size() || rest[n] == ' ' || rest[n] == '\t'; }
};

void copy_field(char* out, size_t cap, std::string_view text) {
  book_copy_text(out, cap, text.data(), text.size());
}

void parse_highlight(std::string_view fields) {
  if (g_notes.highlight_count >= kHighlightsMax) return;
  LineCursor c{fields};
  Highlight h{};
  if (!c.read_u64(&h.start) || !c.read_u64(&h.end) || !c.read_i64(&h.time) ||
      !c.read_char(&h.colour))
    return;
  // A highlight covers at least one word; anything else is damage.
  if (h.end <= h.start) return;
  copy_field(h.note, sizeof h.note, c.tail());
  g_notes.highlights[g_notes.highlight_count++] = h;
}

void parse_bookmark(std::string_view fields, uint32_t kind) {
  if (g_notes.bookmark_count >= kBookmarksMax) return;
  LineCursor c{fields};
  Bookmark b{};
  b.kind = kind;
  if (!c.read_u64(&b.pos) || !c.read_i64(&b.time)) return;
  copy_field(b.label, sizeof b.label, c.tail());
  g_notes.bookmarks[g_notes.bookmark_count++] = b;
}

// One line without its line break, already cut to the line limit.
void parse_line(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.substr(0, 3) == "HL ") {
    parse_highlight(line.substr(3));
  } else if (line.substr(0, 3) == "BT ") {
    parse_bookmark(line.substr(3), kBookmarkWord);
  } else if (line.substr(0, 3) == "BM ") {
    parse_bookmark(line.substr(3), kBookmarkPage);
  }
}

void clear_tables() {
  g_notes.highlight_count = 0;
  g_notes.bookmark_count = 0;
}

// Free text goes on one line: line breaks become spaces.
void append_text(std::string* out, const char* text, size_t cap) {
  size_t n = strnlen(text, cap - 1);
  for (size_t i = 0; i < n; ++i) {
    char ch = text[i];
    out->push_back(ch == '\n' || ch == '\r' ? ' ' : ch);
  }
}

char colour_for_file(char colour) {
  // The colour is one field of its own: anything that would not read back
  // as one printable character is written as the default.
  return colour > ' ' && colour < 0x7f ? colour : 'y';
}

}  // namespace

void notes_parse(const char* text, size_t length) {
  clear_tables();
  std::string_view rest(text, length);
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (line.find('\0') == std::string_view::npos) parse_line(line.substr(0, kNotesLineMax));
  }
}

int notes_load(const char* book_path) {
  clear_tables();
  if (!book_path) return 1;
  char path[kStatePathSize];
  FILE* raw = nullptr;
  if (book_state_file(path, sizeof path, book_path, ".notes")) raw = fs_fopen(path, "rb");
  if (!raw) {
    int n = std::snprintf(path, sizeof path, "%s/%s.ann", book_state_folder(), path_file_name(book_path));
    if (n > 0 && static_cast<size_t>(n) < sizeof path) raw = fs_fopen(path, "rb");
  }
  if (!raw) return 1;
  FileHandle f(raw);
  // An overlong line is cut (its rest is not a record of its own); a
  // damaged one reads as empty.
  std::string line;
  while (read_lines_next(f.get(), line, kNotesLineMax)) parse_line(line);
  return 1;
}

bool notes_save(const char* book_path) {
  char path[kStatePathSize];
  if (!book_path || !book_state_file(path, sizeof path, book_path, ".notes")) return false;
  const char* folder = book_state_folder();
  if (fs_access(folder, 0) != 0) fs_mkdir(folder, 0755);

  std::string out;
  out.reserve(g_notes.highlight_count * 64 + g_notes.bookmark_count * 48);
  char head[96];
  for (uint32_t i = 0; i < g_notes.highlight_count; ++i) {
    const Highlight& h = g_notes.highlights[i];
    std::snprintf(head, sizeof head, "HL %" PRIu64 " %" PRIu64 " %" PRId64 " %c ", h.start, h.end,
                  h.time, colour_for_file(h.colour));
    out += head;
    append_text(&out, h.note, sizeof h.note);
    out += '\n';
  }
  for (uint32_t i = 0; i < g_notes.bookmark_count; ++i) {
    const Bookmark& b = g_notes.bookmarks[i];
    std::snprintf(head, sizeof head, "%s %" PRIu64 " %" PRId64 " ",
                  b.kind == kBookmarkWord ? "BT" : "BM", b.pos, b.time);
    out += head;
    append_text(&out, b.label, sizeof b.label);
    out += '\n';
  }
  if (file_write_atomic(path, out.data(), out.size())) return unsaved_record(kUnsavedNotes, true, 0);
  int err = errno;
  char temp[kTempPathSize];
  if (*file_temp_path(temp, path)) fs_remove(temp);
  // The tables keep the changes; the reader saves them again at its next save.
  return unsaved_record(kUnsavedNotes, false, err);
}

uint32_t highlight_count() { return g_notes.highlight_count; }
Highlight* highlight_array() { return g_notes.highlights; }

int highlight_add(uint64_t start, uint64_t end, const char* note) {
  if (end <= start || g_notes.highlight_count >= kHighlightsMax) return 0;
  Highlight h{};
  h.start = start;
  h.end = end;
  h.time = time_now();
  h.colour = 'y';
  if (note) copy_field(h.note, sizeof h.note, note);
  g_notes.highlights[g_notes.highlight_count++] = h;
  return 1;
}

int highlight_set_note(uint32_t index, const char* note) {
  if (index >= g_notes.highlight_count) return 0;
  Highlight& h = g_notes.highlights[index];
  h.note[0] = 0;
  if (note) copy_field(h.note, sizeof h.note, note);
  return 1;
}

void highlight_delete(uint32_t index) {
  if (index >= g_notes.highlight_count) return;
  std::memmove(&g_notes.highlights[index], &g_notes.highlights[index + 1],
               (g_notes.highlight_count - index - 1) * sizeof(Highlight));
  --g_notes.highlight_count;
}

uint32_t bookmark_count() { return g_notes.bookmark_count; }
Bookmark* bookmark_array() { return g_notes.bookmarks; }

int bookmark_add(uint64_t pos, const char* label, uint32_t kind) {
  if (g_notes.bookmark_count >= kBookmarksMax) return 0;
  Bookmark b{};
  b.pos = pos;
  b.kind = kind;
  b.time = time_now();
  copy_field(b.label, sizeof b.label, label ? label : "Bookmark");
  g_notes.bookmarks[g_notes.bookmark_count++] = b;
  return 1;
}

void bookmark_set_word_pos(uint32_t index, uint64_t word) {
  if (index >= g_notes.bookmark_count) return;
  g_notes.bookmarks[index].pos = word;
  g_notes.bookmarks[index].kind = kBookmarkWord;
}

void bookmark_delete(uint32_t index) {
  if (index >= g_notes.bookmark_count) return;
  std::memmove(&g_notes.bookmarks[index], &g_notes.bookmarks[index + 1],
               (g_notes.bookmark_count - index - 1) * sizeof(Bookmark));
  --g_notes.bookmark_count;
}
