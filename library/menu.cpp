// The Library menu. See menu.h.
#include "library/menu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <unordered_set>
#include <vector>

#include "book/scan.h"
#include "library/collections.h"
#include "library/home.h"
#include "library/view.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "state/settings.h"
#include "ui/app_state.h"
#include "ui/dialog.h"
#include "ui/keyboard.h"
#include "ui/list_menu.h"
#include "ui/settings_entry.h"
#include "ui/ui_state.h"

namespace {

constexpr const char* kSortChoices[] = {"Recent", "Title", "Author"};
constexpr const char* kShowChoices[] = {"All", "Books", "Docs (PDF)", "Audiobooks", "Unread", "Read"};
constexpr size_t kRowTextSize = 40;

enum MenuRow { kRowSort, kRowShow, kRowView, kRowCollections, kRowAuthors, kRowClearSearch, kRowSettings, kRowPaper };
constexpr const char* kPaperRow = "Morning Paper";

constexpr const char* kCreateRow = "+ Create collection";
constexpr const char* kNewPrompt = "New collection name";
constexpr const char* kRenamePrompt = "Rename collection";
constexpr const char* kCollectionActions[] = {"Open", "Rename", "Delete collection (books stay)"};
constexpr const char* kDeleteQuestion = "Delete this collection? Books are not deleted.";
constexpr const char* kDeleteLabel = "Delete";

// The keyboard for a collection's name; false when cancelled.
bool ask_name(const char* prompt, const char* initial, char* out) {
  bool done = ui_keyboard_input(prompt, std::strlen(prompt), out, kCollectionNameSize, initial,
                                std::strlen(initial), false);
  app_state().screen_presented = false;
  return done;
}

// The view keeps showing the same collection when one before it goes, and
// all books when its own goes.
void after_collection_deleted(uint64_t deleted) {
  LibraryView& v = library_view();
  if (ui_state().filter != kFilterCollection) return;
  if (v.filter_collection == deleted) ui_state().filter = kFilterAll;
  else if (v.filter_collection > deleted) v.filter_collection--;
}

// One collection's own menu; true when it was opened (the loop ends).
bool collection_actions(uint64_t c) {
  char title[kCollectionNameSize];
  text_copy_z(title, sizeof title, collections_name(c));
  OptionalIndex pick = ui_list_menu_texts(title, kCollectionActions, std::size(kCollectionActions));
  if (!pick.present) return false;
  switch (pick.index) {
    case 0:
      ui_state().filter = kFilterCollection;
      library_view().filter_collection = c;
      return true;
    case 1: {
      char name[kCollectionNameSize];
      if (ask_name(kRenamePrompt, title, name) && collections_rename(c, name)) collections_write();
      return false;
    }
    default:
      if (ui_confirm(kDeleteQuestion, std::strlen(kDeleteQuestion), kDeleteLabel, std::strlen(kDeleteLabel)) &&
          collections_delete(c)) {
        after_collection_deleted(c);
        collections_write();
      }
      app_state().screen_presented = false;
      return false;
  }
}

}  // namespace

void library_collections_menu() {
  size_t page = 0;
  for (;;) {
    const char* texts[kCollectionsMax + 1];
    size_t count = 0;
    texts[count++] = kCreateRow;
    for (uint64_t c = 0; c < collections_count(); ++c) texts[count++] = collections_name(c);
    OptionalIndex pick = ui_list_menu_texts("Collections", texts, count, &page);
    if (!pick.present) return;
    if (pick.index == 0) {
      char name[kCollectionNameSize];
      if (ask_name(kNewPrompt, "", name) && collections_create(name)) collections_write();
      continue;
    }
    if (collection_actions(pick.index - 1)) return;
  }
}

size_t library_menu_authors(char (*out)[kViewAuthorSize]) {
  std::vector<std::string> authors;
  std::unordered_set<std::string> seen;
  uint64_t entries = library_scan_count();
  for (uint64_t i = 0; i < entries && authors.size() < kLibraryMenuAuthorsMax; ++i) {
    // Distinct as the filter compares them: two authors that differ only
    // past the cut would be two rows showing the same books.
    char cut[kViewAuthorSize];
    library_author_cut(i, cut);
    if (cut[0] && seen.emplace(cut).second) authors.emplace_back(cut);
  }
  std::stable_sort(authors.begin(), authors.end(),
                   [](const std::string& a, const std::string& b) { return str_casecmp_ascii(a.c_str(), b.c_str()) < 0; });
  for (size_t k = 0; k < authors.size(); ++k) text_copy_z(out[k], kViewAuthorSize, authors[k]);
  return authors.size();
}

void library_authors_menu() {
  static char authors[kLibraryMenuAuthorsMax][kViewAuthorSize];
  size_t count = library_menu_authors(authors);
  OptionalIndex pick = ui_list_menu_rows("Authors", authors[0], sizeof authors[0], count);
  if (!pick.present) return;
  text_copy_z(library_view().filter_author, kViewAuthorSize, authors[pick.index]);
  ui_state().filter = kFilterAuthor;
}

void library_menu() {
  UiState& ui = ui_state();
  char sort_row[kRowTextSize], show_row[kRowTextSize];
  std::snprintf(sort_row, sizeof sort_row, "Sort by: %s", library_sort_label(ui.sort));
  std::snprintf(show_row, sizeof show_row, "Show: %s", library_filter_label(ui.filter));
  const char* const texts[] = {sort_row,      show_row,  ui.grid ? "View: Grid" : "View: List",
                               "Collections", "Authors", "Clear search",
                               "Settings",    kPaperRow};
  // The shelf of the Morning Paper's earlier editions is offered once the
  // library holds an edition (the newest is pinned on the home screen).
  size_t count = library_view().pinned_paper_set ? kRowPaper + 1 : kRowPaper;
  OptionalIndex pick = ui_list_menu_texts("Library", texts, count, nullptr, kListRowsLabelValue);
  if (!pick.present) return;
  switch (pick.index) {
    case kRowSort: {
      OptionalIndex sort = ui_list_menu_texts("Sort by", kSortChoices, std::size(kSortChoices));
      if (sort.present) ui.sort = static_cast<uint8_t>(sort.index);
      break;
    }
    case kRowShow: {
      OptionalIndex show = ui_list_menu_texts("Show", kShowChoices, std::size(kShowChoices));
      if (show.present) ui.filter = static_cast<uint8_t>(show.index);
      break;
    }
    case kRowView:
      ui.grid = !ui.grid;
      break;
    case kRowCollections:
      library_collections_menu();
      break;
    case kRowAuthors:
      library_authors_menu();
      break;
    case kRowClearSearch:
      library_view().search[0] = 0;
      break;
    case kRowSettings:
      ui_open_settings_hub();
      break;
    case kRowPaper:
      app_state().screen = kScreenPaper;
      app_state().screen_presented = false;
      break;
    default:
      break;
  }
  library_home_set_page(0);
  ui_state_write();
  library_view_rebuild();
}
