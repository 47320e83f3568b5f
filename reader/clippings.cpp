// The clippings export. See clippings.h.
#include "reader/clippings.h"

#include <sys/stat.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "book/book.h"
#include "book/highlight_rect.h"
#include "book/notes.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/wyhash.h"
#include "reader/open.h"
#include "reader/word_range.h"

namespace {

// Every line of the export ends in CR LF.
constexpr const char* kEnd = "\r\n";
// Ten equals signs close each entry.
constexpr const char* kRule = "==========";

// Text as one line of the file: a CR or LF inside it would split its entry.
void append_line_text(std::string* out, const char* text, size_t length) {
  // Only the newly appended bytes are scanned, so the CR LF ends already in out stay: "a\nb" is
  // added as "a b".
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
  // page is counted from 0 and shown from 1, so stored page 0 prints "page 1"; the time goes out
  // as the plain number.
  int n = std::snprintf(location, sizeof location, "- Your %s on page %" PRIu64 " | Added on %" PRId64 "\r\n\r\n", kind,
                        page + 1, time);
  if (n < 0 || static_cast<size_t>(n) >= sizeof location) return false;
  const char* title = book_title();
  const char* author = book_author();
  size_t title_length = std::strlen(title), author_length = std::strlen(author);
  // The 5 bytes are " (" and ")" with its CR LF. Book line and location line together stay under
  // kClippingsHeadSize, the number of bytes name_is_ours reads back from an older export to find
  // its first line.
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
  // Every false return leaves out empty.
  if (capacity) out[0] = 0;
  const char* base = path_file_name(book_path);
  size_t length = std::strlen(base);
  const char* dot = std::strrchr(base, '.');
  // The last extension is dropped only when it is not the whole name (".profile" stays) and is at
  // most kClippingsExtensionMax bytes with its dot: "Manual.epub" gives "Manual", while
  // "notes.backup" keeps ".backup" (7 bytes).
  if (dot && dot != base && static_cast<size_t>(base + length - dot) <= kClippingsExtensionMax) {
    length = static_cast<size_t>(dot - base);
  }
  length = text_utf8_cut(base, length, kClippingsNameMax);
  // The 5 bytes are ".txt" and its NUL.
  if (length + 5 > capacity) return false;
  for (size_t i = 0; i < length; i++) {
    unsigned char c = static_cast<unsigned char>(base[i]);
    // "a:b" becomes "a_b"; slashes, backslashes and control bytes are replaced the same way.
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
    // A note that parses as a valid rect holds a fixed-layout highlight's position and text; it is
    // never exported as a note of its own.
    highlight_rect_parse(&rect, h.note, note_length);
    if (!append_head(out, "Highlight", page, h.time)) return false;
    if (!fixed) {
      // Reflowable books take the highlight's text from the words between its start and end; the
      // callback returns true to go on.
      words_join_each(h.start, h.end, [out](const char* text, size_t length) {
        append_line_text(out, text, length);
        return true;
      });
    } else if (rect.valid) {
      // In a fixed-layout book the highlight's text is the part of the note after its first '|'.
      const char* text = std::strchr(h.note, '|') + 1;
      append_line_text(out, text, std::strlen(text));
    }
    append_tail(out);
    // A Note entry follows only a real note: not empty, not "mark" and not rect data; it repeats
    // the highlight's page and time.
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
  // True with an empty out means the book has nothing to export.
  return true;
}

namespace {

// The owners file: one "<export name>\t<book path>\n" line per name.
std::string read_owners() {
  std::unique_ptr<uint8_t[]> bytes;
  size_t size = 0;
  // Any read failure, including a file over kClippingsOwnersMax, gives empty owners, so every name
  // counts as unrecorded.
  if (file_read_whole(kClippingsOwnersPath, kClippingsOwnersMax, &bytes, &size) != kFileReadOk) return {};
  return std::string(reinterpret_cast<const char*>(bytes.get()), size);
}

// The book owning name, or null when none is recorded.
bool owner_of(std::string_view owners, std::string_view name, std::string_view* owner) {
  while (!owners.empty()) {
    size_t end = owners.find('\n');
    std::string_view line = owners.substr(0, end);
    // A last line without '\n' is still read.
    owners.remove_prefix(end == std::string_view::npos ? owners.size() : end + 1);
    size_t tab = line.find('\t');
    // The first line with that name wins; a line without a tab is skipped.
    if (tab != std::string_view::npos && line.substr(0, tab) == name) {
      *owner = line.substr(tab + 1);
      return true;
    }
  }
  return false;
}

// With no CR LF the whole text is the first line.
std::string_view first_line(std::string_view text) { return text.substr(0, text.find("\r\n")); }

// Whether the export file name may be this book's: owned by it, or owned by
// none and either absent or an older export whose first line names it.
bool name_is_ours(std::string_view owners, const char* name, std::string_view book, std::string_view text,
                  bool* recorded) {
  std::string_view owner;
  *recorded = owner_of(owners, name, &owner);
  // A recorded name belongs only to the book recorded for it.
  if (*recorded) return owner == book;
  std::string path = std::string(kClippingsFolder) + "/" + name;
  struct stat st;
  // An unrecorded name is free when no file has it; any other stat failure rules the name out.
  if (fs_stat(path.c_str(), &st) != 0) return errno == ENOENT;
  std::unique_ptr<uint8_t[]> head;
  size_t size = 0;
  if (!S_ISREG(st.st_mode) || file_read_head(path.c_str(), kClippingsHeadSize, &head, &size) != kFileReadOk) return false;
  std::string_view old(reinterpret_cast<const char*>(head.get()), size);
  // The first line is the book line, so an older export matches when it carries the same title and
  // author.
  return size > 0 && first_line(old) == first_line(text);
}

// The candidates in turn: "<name>.txt", "<name>.<ext>.txt", "<name> (<key>).txt".
bool candidate_name(int turn, const char* book_path, char* out, size_t capacity) {
  if (!clippings_file_name(out, capacity, book_path)) return false;
  size_t length = std::strlen(out) - 4;  // without ".txt"
  // Turn 0 is the plain name.
  if (turn == 0) return true;
  if (turn == 1) {
    const char* base = path_file_name(book_path);
    const char* dot = std::strrchr(base, '.');
    // The same limit as clippings_file_name: when the extension was kept in the name, this turn is
    // passed over. "Manual.pdf" gives "Manual.pdf.txt".
    if (!dot || dot == base || static_cast<size_t>(std::strlen(dot)) > kClippingsExtensionMax) return false;
    std::string ext(dot);
    for (char& c : ext) {
      if (c == '/' || c == ':' || c == '\\' || static_cast<unsigned char>(c) < 32) c = '_';
    }
    int n = std::snprintf(out + length, capacity - length, "%s.txt", ext.c_str());
    return n > 0 && static_cast<size_t>(n) < capacity - length;
  }
  // The key is the low 32 bits of the path's wyhash with seed 0, printed as 8 hex digits.
  uint32_t key = static_cast<uint32_t>(wyhash(book_path, std::strlen(book_path), 0));
  int n = std::snprintf(out + length, capacity - length, " (%08x).txt", key);
  return n > 0 && static_cast<size_t>(n) < capacity - length;
}

}  // namespace

ClippingsResult clippings_export() {
  std::string text;
  if (!clippings_build(&text)) return kClippingsFailed;
  if (text.empty()) return kClippingsNothing;
  const char* book_path = reader_state().book_path;
  std::string_view book(book_path);
  std::string owners = read_owners();
  // Room for the kept name plus an extension or key suffix and ".txt".
  char name[kClippingsNameMax + 32];
  char path[kClippingsPathSize];
  char temp[kTempPathSize];
  bool recorded = false;
  bool found = false;
  // The loop stops at the first name this book may use, and recorded keeps what name_is_ours found
  // for that name.
  for (int turn = 0; turn < 3 && !found; turn++) {
    found = candidate_name(turn, book_path, name, sizeof name) && name_is_ours(owners, name, book, text, &recorded);
  }
  if (!found) return kClippingsFailed;
  fs_mkdir(kClippingsFolder, 0755);
  int n = std::snprintf(path, sizeof path, "%s/%s", kClippingsFolder, name);
  // Both the final path and its temporary form must fit before anything is written.
  if (n < 0 || static_cast<size_t>(n) >= sizeof path || !file_temp_path(temp, path)[0]) return kClippingsFailed;
  // A path that cannot be a line of the owners file is not recorded; its
  // export is then recognised by its first line.
  if (!recorded && book.find_first_of("\t\r\n") == std::string_view::npos) {
    // The owners file is written before the export, so a committed export always has its name
    // recorded when the path can be recorded; a failed export write then leaves the name recorded
    // for this book.
    std::string more = owners;
    // A missing last newline is added so the new line does not join the one before it.
    if (!more.empty() && more.back() != '\n') more.push_back('\n');
    more.append(name).append("\t").append(book).append("\n");
    if (!file_write_atomic(kClippingsOwnersPath, more.data(), more.size())) return kClippingsFailed;
  }
  return file_write_atomic(path, text.data(), text.size()) ? kClippingsWritten : kClippingsFailed;
}
