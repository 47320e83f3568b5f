// Collections. See collections.h.
#include "library/collections.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/atomic_file.h"
#include "platform/file_handle.h"
#include "platform/paths.h"
#include "platform/read_lines.h"
#include "platform/text.h"

namespace {

constexpr const char* kCollectionsFile = "/mnt/us/fv/state/collections.tsv";
constexpr const char* kCollectionsTemp = "/mnt/us/fv/state/collections.tsv.tmp";

struct Collections {
  Collection table[kCollectionsMax];
  uint64_t count = 0;
  CollectionMember members[kCollectionMembersMax];
  uint64_t member_count = 0;
  bool damaged = false;  // the file being read held a damaged line
};

Collections g_collections;

std::string_view cut(std::string_view text, size_t max_bytes) {
  return text.substr(0, text_utf8_cut(text.data(), text.size(), max_bytes));
}

std::string_view trim_end_spaces(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

bool breaks_line(std::string_view text) { return text.find_first_of("\t\r\n") != std::string_view::npos; }

// The first collection of that name, or -1.
int64_t find_collection(std::string_view name) {
  for (uint64_t i = 0; i < g_collections.count; ++i)
    if (name == g_collections.table[i].name) return static_cast<int64_t>(i);
  return -1;
}

// The name as it would be stored: cut to 47 bytes, spaces trimmed at both
// ends. Empty when it cannot be a collection's name.
std::string_view stored_name(std::string_view name) {
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  name = trim_end_spaces(cut(name, kCollectionNameSize - 1));
  return breaks_line(name) ? std::string_view() : name;
}

int64_t find_member(uint64_t collection, std::string_view book) {
  book = cut(book, kCollectionBookSize - 1);
  for (uint64_t i = 0; i < g_collections.member_count; ++i) {
    const CollectionMember& m = g_collections.members[i];
    if (m.collection == collection && book == m.book) return static_cast<int64_t>(i);
  }
  return -1;
}

void append_member(uint64_t collection, std::string_view book) {
  CollectionMember& m = g_collections.members[g_collections.member_count++];
  m.collection = static_cast<uint8_t>(collection);
  text_copy_z(m.book, sizeof m.book, book);
}

void load_line(char* line) {
  std::string_view l(line);
  while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.remove_suffix(1);
  size_t tab = l.find('\t');
  if (tab == std::string_view::npos) return;
  std::string_view type = l.substr(0, tab);
  std::string_view rest = l.substr(tab + 1);
  size_t tab2 = rest.find('\t');
  std::string_view second = rest.substr(0, tab2);
  if (type == "C") {
    if (g_collections.count >= kCollectionsMax) return;
    // Cut, then trimmed: a name never ends in a space, which the file would
    // lose (and the collection's memberships with it) at the next reading.
    second = trim_end_spaces(cut(trim_end_spaces(second), kCollectionNameSize - 1));
    if (second.empty()) return;  // no row could show it
    text_copy_z(g_collections.table[g_collections.count++].name, kCollectionNameSize, second);
    return;
  }
  if (type != "M" || tab2 == std::string_view::npos) return;
  if (g_collections.member_count >= kCollectionMembersMax) return;
  int64_t c = find_collection(second);
  if (c < 0 && g_collections.damaged) {
    // The program writes a membership only under a collection line, so in
    // a damaged file the line it names was the damaged one: the intact
    // memberships bring their collection back rather than go with it.
    std::string_view name = trim_end_spaces(cut(trim_end_spaces(second), kCollectionNameSize - 1));
    if (name == second && !name.empty() && g_collections.count < kCollectionsMax) {
      text_copy_z(g_collections.table[g_collections.count].name, kCollectionNameSize, name);
      c = static_cast<int64_t>(g_collections.count++);
    }
  }
  if (c < 0) return;
  // The book's name keeps its trailing spaces: a file name may end in one.
  std::string_view book = rest.substr(tab2 + 1);
  book = book.substr(0, book.find('\t'));
  append_member(static_cast<uint64_t>(c), cut(book, kCollectionBookSize - 1));
}

}  // namespace

void collections_reset() {
  g_collections.count = 0;
  g_collections.member_count = 0;
  g_collections.damaged = false;
}

void collections_read() {
  collections_reset();
  FileHandle f(fs_fopen(kCollectionsFile, "rb"));
  if (!f) return;
  std::string line;
  bool damaged = false;
  while (read_lines_next(f.get(), line, kCollectionsReadLineSize - 1, &damaged)) {
    // A damaged line is skipped; when it was a collection's, its intact
    // memberships bring it back (see load_line).
    if (damaged) g_collections.damaged = true;
    else load_line(line.data());
  }
}

void collections_write() {
  FILE* f = file_open_temp(kCollectionsTemp, kCollectionsFile);
  if (!f) return;
  char line[kCollectionsLineSize];
  auto put = [&](int n) {
    if (n > 0 && static_cast<size_t>(n) < sizeof line) std::fputs(line, f);
  };
  for (uint64_t i = 0; i < g_collections.count; ++i) {
    const char* name = g_collections.table[i].name;
    if (!breaks_line(name)) put(std::snprintf(line, sizeof line, "C\t%s\n", name));
  }
  for (uint64_t i = 0; i < g_collections.member_count; ++i) {
    const CollectionMember& m = g_collections.members[i];
    const char* name = collections_name(m.collection);
    if (name && !breaks_line(name) && !breaks_line(m.book))
      put(std::snprintf(line, sizeof line, "M\t%s\t%s\n", name, m.book));
  }
  file_commit_temp(f, kCollectionsTemp, kCollectionsFile);
}

bool collections_has_member(uint64_t collection, const char* name, size_t length) {
  return find_member(collection, std::string_view(name, length)) >= 0;
}

const char* collections_name(uint64_t collection) {
  return collection < g_collections.count ? g_collections.table[collection].name : nullptr;
}

uint64_t collections_count() { return g_collections.count; }
uint64_t collections_member_count() { return g_collections.member_count; }
const CollectionMember* collections_members() { return g_collections.members; }

bool collections_create(std::string_view name) {
  name = stored_name(name);
  if (name.empty() || g_collections.count >= kCollectionsMax || find_collection(name) >= 0) return false;
  text_copy_z(g_collections.table[g_collections.count++].name, kCollectionNameSize, name);
  return true;
}

bool collections_rename(uint64_t collection, std::string_view name) {
  name = stored_name(name);
  if (collection >= g_collections.count || name.empty() || find_collection(name) >= 0) return false;
  text_copy_z(g_collections.table[collection].name, kCollectionNameSize, name);
  return true;
}

bool collections_delete(uint64_t collection) {
  if (collection >= g_collections.count) return false;
  uint64_t kept = 0;
  for (uint64_t i = 0; i < g_collections.member_count; ++i) {
    CollectionMember& m = g_collections.members[i];
    if (m.collection == collection) continue;
    if (m.collection > collection) m.collection--;
    if (kept != i) g_collections.members[kept] = m;
    kept++;
  }
  g_collections.member_count = kept;
  for (uint64_t i = collection + 1; i < g_collections.count; ++i)
    g_collections.table[i - 1] = g_collections.table[i];
  g_collections.count--;
  return true;
}

bool collections_add_member(uint64_t collection, std::string_view book) {
  book = cut(book, kCollectionBookSize - 1);
  if (collection >= g_collections.count || book.empty() || g_collections.member_count >= kCollectionMembersMax ||
      find_member(collection, book) >= 0)
    return false;
  append_member(collection, book);
  return true;
}

// Every matching membership goes: a hand-edited file may repeat a line, and
// the book must not stay in the collection after it was removed.
bool collections_remove_member(uint64_t collection, std::string_view book) {
  book = cut(book, kCollectionBookSize - 1);
  uint64_t kept = 0;
  for (uint64_t i = 0; i < g_collections.member_count; ++i) {
    const CollectionMember& m = g_collections.members[i];
    if (m.collection == collection && book == m.book) continue;
    if (kept != i) g_collections.members[kept] = m;
    kept++;
  }
  bool removed = kept != g_collections.member_count;
  g_collections.member_count = kept;
  return removed;
}
