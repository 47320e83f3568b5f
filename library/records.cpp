// Reading records. See records.h.
#include "library/records.h"
#include "platform/file_handle.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "library/home.h"
#include "library/view.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "platform/read_lines.h"
#include "platform/text.h"
#include "platform/unsaved.h"
#include "state/settings.h"
#include "ui/app_state.h"
#include "ui/ui_state.h"

namespace {

constexpr const char* kLibraryFile = "/mnt/us/fv/state/library.tsv";
constexpr size_t kRecordNameMax = kRecordNameSize - 1;

struct Records {
  LibraryIndexRecord table[kLibraryIndexMax];
  uint64_t count = 0;
  LibraryIndexRecord scratch;  // takes what a full table cannot
};

Records g_records;
// Registered at start; kept apart from the table so a reset never drops them.
LibraryProgressHooks g_progress = {nullptr, nullptr};

// Unsigned 8-bit decimal: "+" may lead, "_" may stand between digits; 0 for
// anything else or above 255.
uint8_t parse_progress(const char* s, size_t n) {
  // Worked cases: "+4_2" gives 42, since the "_" has a digit on each side and is skipped; "256",
  // "_5", "4_" and "+" alone give 0.
  size_t i = 0;
  if (i < n && s[i] == '+') ++i;
  if (i >= n) return 0;
  unsigned value = 0;
  bool digit_before = false;
  for (; i < n; ++i) {
    char c = s[i];
    if (c == '_' && digit_before && i + 1 < n && s[i + 1] >= '0' && s[i + 1] <= '9') continue;
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Checking after every digit keeps value at most 2559, so the unsigned arithmetic never wraps
    // on a long run of digits.
    if (value > 255) return 0;
    digit_before = true;
  }
  return digit_before ? static_cast<uint8_t>(value) : 0;
}

// Parses one "name\tprogress\tfinished" line in place, after stripping trailing newline, CR and
// spaces; a missing field reads as "0", and text after a third tab is ignored. For example,
// "Dune.epub\t42\t1" gives progress 42 and finished 1.
void load_line(char* line) {
  size_t n = std::strlen(line);
  while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r' || line[n - 1] == ' ')) line[--n] = 0;
  const char* fields[3] = {line, "0", "0"};
  size_t lengths[3] = {n, 1, 1};
  char* tab = static_cast<char*>(std::memchr(line, '\t', n));
  if (tab) {
    lengths[0] = static_cast<size_t>(tab - line);
    fields[1] = tab + 1;
    const char* rest_end = line + n;
    const char* tab2 = static_cast<const char*>(std::memchr(fields[1], '\t', rest_end - fields[1]));
    lengths[1] = static_cast<size_t>((tab2 ? tab2 : rest_end) - fields[1]);
    if (tab2) {
      fields[2] = tab2 + 1;
      const char* tab3 = static_cast<const char*>(std::memchr(fields[2], '\t', rest_end - fields[2]));
      lengths[2] = static_cast<size_t>((tab3 ? tab3 : rest_end) - fields[2]);
    }
  }
  // A name that appears on two lines reaches the same record, so the later line's values win.
  LibraryIndexRecord* r = library_record_for(line, lengths[0]);
  r->progress = parse_progress(fields[1], lengths[1]);
  // Only a field that is exactly "1" marks the book finished; "01" or "yes" leave it unfinished.
  r->finished = lengths[2] == 1 && fields[2][0] == '1' ? 1 : 0;
}

}  // namespace

std::string_view library_record_name_of(const char* path) {
  std::string_view name(path_file_name(path));
  // The cut falls on a UTF-8 character boundary, so a long name never ends in half a character and
  // matches the stored, equally cut record name.
  return name.substr(0, text_utf8_cut(name.data(), name.size(), kRecordNameMax));
}

// out must hold kRecordNameSize bytes: at most 199 name bytes plus the NUL.
size_t library_record_name(const char* path, char* out) {
  std::string_view name = library_record_name_of(path);
  std::memcpy(out, name.data(), name.size());
  out[name.size()] = 0;
  return name.size();
}

// Linear scan in insertion order. The NUL test after n bytes makes the match exact, so "Dune" does
// not match a record named "Dune 2".
LibraryIndexRecord* library_find(const char* name, size_t length) {
  size_t n = length < kRecordNameMax ? length : kRecordNameMax;
  for (uint64_t i = 0; i < g_records.count; ++i) {
    LibraryIndexRecord& r = g_records.table[i];
    if (std::strncmp(r.name, name, n) == 0 && r.name[n] == 0) return &r;
  }
  return nullptr;
}

LibraryIndexRecord* library_record_for(const char* name, size_t length) {
  if (LibraryIndexRecord* r = library_find(name, length)) return r;
  size_t n = length < kRecordNameMax ? length : kRecordNameMax;
  // When the table is full, every overflowing name shares the one scratch record. It is cleared on
  // each call and never saved, because library_write walks only the first count records.
  LibraryIndexRecord* r = g_records.count < kLibraryIndexMax ? &g_records.table[g_records.count++] : &g_records.scratch;
  // Zeroing first leaves the copied name NUL-terminated, since n is at most 199 of the 200 bytes.
  std::memset(r, 0, sizeof *r);
  std::memcpy(r->name, name, n);
  return r;
}

uint64_t library_record_count() { return g_records.count; }
const LibraryIndexRecord* library_records() { return g_records.table; }

void library_read() {
  // Records already in memory are dropped even when the file is missing, which leaves an empty
  // table.
  g_records.count = 0;
  FILE* f = fs_fopen(kLibraryFile, "rb");
  if (!f) return;
  FileHandle holder(f);
  // A damaged line (a run of NUL bytes) is skipped: the lines after it load
  // and are written back by the next save.
  std::string line;
  bool damaged = false;
  while (read_lines_next(f, line, kRecordReadLineSize - 1, &damaged)) {
    if (!damaged) load_line(line.data());
  }
}

void library_write() {
  std::string text;
  // The whole file is built in memory so it can be compared with the current file and then
  // replaced in one atomic write.
  text.reserve(static_cast<size_t>(g_records.count) * 32);
  char line[kRecordLineSize];
  for (uint64_t i = 0; i < g_records.count; ++i) {
    const LibraryIndexRecord& r = g_records.table[i];
    // A name that would break the line format cannot be read back as itself.
    if (std::strpbrk(r.name, "\t\r\n")) continue;
    int n = std::snprintf(line, sizeof line, "%s\t%u\t%d\n", r.name, static_cast<unsigned>(r.progress),
                          (r.finished & 1) ? 1 : 0);
    // A line that snprintf truncates is dropped rather than written cut short.
    if (n > 0 && static_cast<size_t>(n) < sizeof line) text.append(line, static_cast<size_t>(n));
  }
  // Opening a book writes the records again, mostly unchanged: a file that
  // already holds them is not rewritten and synced.
  FileHandle now(fs_fopen(kLibraryFile, "rb"));
  if (file_stream_holds(now.get(), text.data(), text.size())) {
    unsaved_record(kUnsavedLibrary, true, 0);
    return;
  }
  // The read handle is closed before the atomic replace of the same path.
  now.reset();
  bool ok = file_write_atomic(kLibraryFile, text.data(), text.size());
  // errno from the failed write is passed to the unsaved list so a later library_save_pending can
  // retry.
  unsaved_record(kUnsavedLibrary, ok, errno);
}

uint32_t library_percent(uint64_t page, uint64_t page_count) {
  if (page_count < 2) return 100;
  // Counts the current page as read. For 10 pages, page 4 gives (400+100)/10 = 50 and page 9 gives
  // 100; for 3 pages, page 0 gives 33.
  uint64_t percent = (page * 100 + 100) / page_count;
  return percent >= 100 ? 100 : static_cast<uint32_t>(percent);
}

bool library_record_progress(const char* path, uint32_t percent) {
  char name[kRecordNameSize];
  size_t n = library_record_name(path, name);
  // A book without a record gets one appended.
  LibraryIndexRecord* r = library_record_for(name, n);
  if (percent >= 100) {
    bool changed = r->progress != 100 || r->finished != 1;
    r->progress = 100;
    r->finished = 1;
    return changed;
  }
  // Below 100 the finished flag is left as it was, so a finished book that is reopened stays
  // finished.
  bool changed = r->progress != percent;
  r->progress = static_cast<uint8_t>(percent);
  return changed;
}

void library_set_progress_hooks(const LibraryProgressHooks& hooks) { g_progress = hooks; }

void library_save_all() {
  // The hooks run first so their record changes are included in the library.tsv write that
  // follows.
  if (g_progress.open_book) g_progress.open_book();
  if (g_progress.audiobook) g_progress.audiobook();
  library_write();
  settings_save(&settings());
  ui_state_write();
}

void library_save_pending() {
  // The unsaved_any check makes this cheap to call at every reader save point when nothing failed
  // before.
  if (!unsaved_any()) return;
  // The open book's notes and place are its progress hook's to save.
  if (g_progress.open_book && (unsaved_pending(kUnsavedNotes) || unsaved_pending(kUnsavedPlace)))
    g_progress.open_book();
  if (unsaved_pending(kUnsavedLibrary)) library_write();
  if (unsaved_pending(kUnsavedSettings)) settings_save(&settings());
  if (unsaved_pending(kUnsavedView)) ui_state_write();
}

bool library_follow_audio() {
  // Without a registered hook, or when the hook reports no change, nothing is written or rebuilt.
  if (!g_progress.audiobook || !g_progress.audiobook()) return false;
  library_write();
  library_view_rebuild();
  return true;
}

void library_save_all_refresh() {
  library_save_all();
  // Set after the saves so the next present does a full refresh.
  app_state().screen_presented = false;
}

void library_put_last(const char* path) {
  library_record_name(path, library_view().last_book);
  // The view is rebuilt before the home screen turns, so the page it picks reflects the new last
  // book.
  library_view_rebuild();
  library_home_show_last_book();
}

void library_records_reset() { g_records.count = 0; }
