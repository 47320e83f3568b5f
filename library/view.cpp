// The library view and the documents rescan. See view.h.
//
// A rebuild looks up, for every entry, its reading record, its new-book
// status, its collections and its audiobook folder. Done naively each is a
// walk over a whole table per entry; instead one pass before the filter
// builds what they need (a name map of the records, the new-books positions,
// the shown collection's members, the smallest path of each audiobook
// folder), so a rebuild stays linear in the library size.
#include "library/view.h"

#include <algorithm>
#include <deque>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "book/audiobook_folders.h"
#include "book/scan.h"
#include "library/collections.h"
#include "library/display_name.h"
#include "library/new_books.h"
#include "library/paper.h"
#include "library/records.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "ui/ui_state.h"

namespace {

constexpr const char* kDefaultDocuments = "/mnt/us/documents";
constexpr const char* kSortLabels[] = {"Recent", "Title", "Author"};
constexpr const char* kFilterLabels[] = {"All", "Books", "Docs", "Audiobooks", "Unread", "Read", "Collection", "Author"};

// What the filter and the order look up, one per scan entry.
struct EntryFacts {
  int16_t new_position;  // -1: not new
  bool last_book;
  bool today;  // a "Today-" file, first in the Recent order
  const char* title;  // the name the library shows (library/display_name)
};

struct ViewState {
  LibraryView view{};
  uint32_t generation = 0;
  std::vector<EntryFacts> facts;
  std::deque<std::string> titles;  // shown names other than titles (stable addresses)
};

ViewState g_view;

std::string_view folder_view(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? std::string_view(path, static_cast<size_t>(slash - path)) : std::string_view(path);
}

// Bytewise, a shorter path that is a prefix of the other being smaller.
bool path_less(const char* a, const char* b) {
  return std::strcmp(a, b) < 0;
}

bool new_status(const LibraryIndexRecord* record) {
  return !record || (record->progress == 0 && !(record->finished & 1));
}

// records holds every record whenever the new-books list is not empty.
void compute_facts(uint64_t count, const std::unordered_map<std::string_view, const LibraryIndexRecord*>& records) {
  const LibraryEntry* entries = library_scan_entries();
  const LibraryView& v = g_view.view;
  const NewBooksList& fresh = new_books();
  g_view.facts.assign(count, EntryFacts{-1, false, false, nullptr});
  std::string_view last = v.last_book;
  for (uint64_t i = 0; i < count; ++i) {
    std::string_view name = library_record_name_of(entries[i].path);
    EntryFacts& f = g_view.facts[i];
    f.title = entries[i].title;
    f.last_book = !last.empty() && name == last;
    f.today = library_scan_is_today(entries[i]);
    for (uint64_t k = 0; k < fresh.count; ++k) {
      if (name != fresh.names[k]) continue;
      auto it = records.find(name);
      if (new_status(it == records.end() ? nullptr : it->second)) f.new_position = static_cast<int16_t>(k);
      break;
    }
  }
}

}  // namespace

LibraryView& library_view() { return g_view.view; }

const char* library_sort_label(uint8_t sort) { return kSortLabels[sort < 3 ? sort : 0]; }
const char* library_filter_label(uint8_t filter) { return filter < 8 ? kFilterLabels[filter] : ""; }
uint32_t library_generation() { return g_view.generation; }

const char* library_documents_folder() {
  const char* docs = std::getenv("FOLIVEX_DOCS");
  if (!docs || !docs[0]) return kDefaultDocuments;
  // A folder of the host: one under its own /tmp (where mktemp puts them)
  // must not be taken for the data folder's "tmp".
  static char escaped[kMappedPathMax];
  const char* host = fs_host_path(docs, escaped, sizeof escaped);
  return host ? host : kDefaultDocuments;
}

bool library_documents_path_of(const char* host_path, char* out, size_t capacity) {
  const char* docs = library_documents_folder();
  char mapped[kMappedPathMax];
  const char* host_docs = fs_map_path(docs, mapped, sizeof mapped);
  if (!host_path || !host_docs || capacity == 0) return false;
  // Both resolved, so "~/Books/../Books/x.epub" or a link to the folder
  // still counts as inside.
  std::unique_ptr<char, decltype(&std::free)> real_docs(realpath(host_docs, nullptr), std::free);
  std::unique_ptr<char, decltype(&std::free)> real_file(realpath(host_path, nullptr), std::free);
  if (!real_docs || !real_file) return false;
  size_t n = std::strlen(real_docs.get());
  if (std::strncmp(real_file.get(), real_docs.get(), n) != 0 || real_file.get()[n] != '/') return false;
  int written = std::snprintf(out, capacity, "%s%s", docs, real_file.get() + n);
  return written > 0 && static_cast<size_t>(written) < capacity;
}

void library_rescan() {
  g_view.generation++;
  uint64_t count = library_scan(library_documents_folder());
  LibraryView& v = g_view.view;
  v.pinned_paper = 0;
  v.pinned_paper_set = 0;
  // The newest dated edition, by the shelf's own order; of equal names the
  // first. A file not named by a date is never pinned.
  for (uint64_t i = 0; i < count; ++i) {
    if (!paper_is_edition(i) || !paper_edition_dated(i) ||
        (v.pinned_paper_set && !paper_edition_newer(i, v.pinned_paper)))
      continue;
    v.pinned_paper = i;
    v.pinned_paper_set = 1;
  }
  library_view_rebuild();
}

int32_t library_entry_is_new(uint64_t i) {
  if (i >= library_scan_count()) return -1;
  new_books_load();
  const NewBooksList& fresh = new_books();
  std::string_view name = library_record_name_of(library_scan_entries()[i].path);
  for (uint64_t k = 0; k < fresh.count; ++k) {
    if (name != fresh.names[k]) continue;
    return new_status(library_find(name.data(), name.size())) ? static_cast<int32_t>(k) : -1;
  }
  return -1;
}

const char* library_author_slice(uint64_t i, size_t* length) {
  const char* author = library_scan_entries()[i].author;
  *length = strnlen(author, kLibraryAuthorSize);
  return author;
}

char* library_author_cut(uint64_t i, char* out) {
  size_t n = 0;
  const char* author = library_author_slice(i, &n);
  return text_copy_z(out, kViewAuthorSize, std::string_view(author, n));
}

bool library_view_less(uint16_t a, uint16_t b) {
  if (a >= g_view.facts.size() || b >= g_view.facts.size()) return a < b;  // no rebuild since the scan
  const EntryFacts& fa = g_view.facts[a];
  const EntryFacts& fb = g_view.facts[b];
  if (fa.new_position >= 0 || fb.new_position >= 0) {
    if (fa.new_position < 0) return false;
    if (fb.new_position < 0) return true;
    if (fa.new_position != fb.new_position) return fa.new_position < fb.new_position;
  }
  const LibraryView& v = g_view.view;
  if (v.pinned_paper_set) {
    bool pa = v.pinned_paper == a, pb = v.pinned_paper == b;
    if (pa != pb) return pa;
  }
  uint8_t sort = ui_state().sort;
  if (sort == kSortRecent && fa.last_book != fb.last_book) return fa.last_book;
  const LibraryEntry* e = library_scan_entries();
  // Folded comparison: the shorter of two equal prefixes goes first.
  if (sort == kSortTitle) return str_casecmp_ascii(fa.title, fb.title) < 0;
  if (sort == kSortAuthor) return str_casecmp_ascii(e[a].author, e[b].author) < 0;
  // The scan's own order by the names shown: the table's order, but
  // "Book/track.mp3" stands where "Book" does.
  int c = library_scan_compare_named(e[a], fa.today, fa.title, e[b], fb.today, fb.title);
  return c != 0 ? c < 0 : a < b;
}

void library_view_rebuild() {
  LibraryView& v = g_view.view;
  v.count = 0;
  uint64_t count = library_scan_count();
  if (count == 0) {
    g_view.facts.clear();
    return;
  }
  const LibraryEntry* entries = library_scan_entries();
  uint8_t filter = ui_state().filter;

  // The records by name: needed for the Read and Unread filters and for the
  // new-book test, each of which would otherwise walk every record.
  std::unordered_map<std::string_view, const LibraryIndexRecord*> records;
  new_books_load();
  bool need_records = filter == kFilterUnread || filter == kFilterRead || new_books().count > 0;
  if (need_records) {
    const LibraryIndexRecord* table = library_records();
    uint64_t n = library_record_count();
    records.reserve(n);
    for (uint64_t k = 0; k < n; ++k) records.emplace(std::string_view(table[k].name), &table[k]);
  }
  g_view.titles.clear();
  compute_facts(count, records);

  // The shown collection's books by name, so the filter is one look-up per
  // entry rather than a walk over every membership.
  std::unordered_set<std::string_view> members;
  if (filter == kFilterCollection) {
    const CollectionMember* table = collections_members();
    uint64_t n = collections_member_count();
    for (uint64_t k = 0; k < n; ++k)
      if (table[k].collection == v.filter_collection) members.emplace(table[k].book);
  }

  // Audiobook folders: per folder, how many audio entries and the one with
  // the smallest path, which alone represents a multi-file book; the count
  // also says how the folder's other entries are named.
  struct FolderGroup {
    uint32_t members;
    uint32_t smallest;
  };
  std::unordered_map<std::string_view, FolderGroup> folders;
  for (uint64_t i = 0; i < count; ++i) {
    if (entries[i].kind != kKindAudio) continue;
    std::string_view folder = folder_view(entries[i].path);
    auto [it, added] = folders.try_emplace(folder, FolderGroup{0, static_cast<uint32_t>(i)});
    it->second.members++;
    if (!added && path_less(entries[i].path, entries[it->second.smallest].path))
      it->second.smallest = static_cast<uint32_t>(i);
  }

  for (uint64_t i = 0; i < count; ++i) {
    const LibraryEntry& e = entries[i];
    bool pass = true;
    switch (filter) {
      case kFilterAll:
        break;
      case kFilterBooks:
        pass = e.kind == kKindEpub || e.kind == kKindOtherBook;
        break;
      case kFilterDocs:
        pass = e.kind == kKindPdf;
        break;
      case kFilterAudiobooks:
        pass = e.kind == kKindAudio;
        break;
      case kFilterUnread:
      case kFilterRead: {
        auto it = records.find(library_record_name_of(e.path));
        bool finished = it != records.end() && (it->second->finished & 1);
        pass = filter == kFilterRead ? finished : !finished;
        break;
      }
      case kFilterCollection:
        pass = members.count(library_record_name_of(e.path)) > 0;
        break;
      case kFilterAuthor: {
        char cut[kViewAuthorSize];
        pass = std::strcmp(library_author_cut(i, cut), v.filter_author) == 0;
        break;
      }
      default:
        break;
    }
    if (!pass && g_view.facts[i].new_position < 0) continue;
    if (paper_is_edition(i) && !(v.pinned_paper_set && v.pinned_paper == i)) continue;
    std::string_view folder = folder_view(e.path);
    auto group = folders.find(folder);
    if (group != folders.end() && audiobook_folder_may_group(folder.data(), folder.size())) {
      if (e.kind == kKindAudio && group->second.members > 1 && group->second.smallest != i) continue;
      // Shown by its audiobook's name, so searched and sorted by it.
      char shown[kDisplayNameSize];
      library_display_name_in(e, folder, group->second.members, shown, sizeof shown);
      if (std::strcmp(shown, e.title) != 0) {
        g_view.titles.emplace_back(shown);
        g_view.facts[i].title = g_view.titles.back().c_str();
      }
    }
    const char* title = g_view.facts[i].title;
    if (v.search[0] && !str_casestr(title, v.search) && !str_casestr(e.author, v.search))
      continue;
    if (v.count < kViewMaxEntries) v.indexes[v.count++] = static_cast<uint16_t>(i);
  }
  std::stable_sort(v.indexes, v.indexes + v.count, library_view_less);
}
