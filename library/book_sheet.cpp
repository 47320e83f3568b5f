// The book sheet. See book_sheet.h.
#include "library/book_sheet.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "book/audiobook_folders.h"
#include "book/scan.h"
#include "display/framebuffer.h"
#include "display/text.h"
#include "library/collections.h"
#include "library/cover.h"
#include "library/display_name.h"
#include "library/home.h"
#include "library/records.h"
#include "library/trash.h"
#include "library/view.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "ui/app_state.h"
#include "ui/appearance.h"
#include "ui/dialog.h"
#include "ui/header.h"
#include "ui/list_menu.h"
#include "ui/text_fit.h"
#include "ui/toast.h"
#include "ui/wait.h"

namespace {

constexpr const char* kTitle = "About this book";
constexpr const char* kDot = "  \xC2\xB7  ";
constexpr const char* kNoCollections = "Create a collection first (Menu > Collections)";
constexpr const char* kNotInAny = "Not in any collection";
constexpr const char* kAddTitle = "Add to collection";
constexpr const char* kRemoveTitle = "Remove from collection";
constexpr const char* kDeleteQuestion = "Delete from device? You can restore it from the trash folder.";
constexpr const char* kDeleteLabel = "Delete";
constexpr const char* kMoved = "Moved to trash";
constexpr const char* kNotMoved = "Could not move the book. Nothing was deleted.";
constexpr int32_t kToastWaitMs = 2500;

constexpr int kLeft = 48;
constexpr int kCoverTop = 258, kCoverW = 300, kCoverH = 420;
constexpr int kTextX = 380, kTextRight = 428;
constexpr int kTitleBaseline = 306, kTitleSize = 54, kTitleLine = 60;
constexpr int kDetailSize = 42;
constexpr int kAuthorBelow = 4, kFileBelow = 56, kProgressBelow = 106;
constexpr int kLabelX = 88, kLabelSize = 54, kLabelBaseline = 78;
constexpr int kFirstFrame = 4, kOtherFrames = 2;
constexpr double kBytesPerMb = 1048576.0;

// The book the sheet shows: a copy of its entry (the scan table may be
// rebuilt while the sheet waits), the entry's index as of generation, and
// its reading record.
struct Sheet {
  LibraryEntry book;
  uint64_t index;
  uint32_t generation;
  char name[kRecordNameSize];
  size_t name_length;
  LibraryIndexRecord* record;
};

Sheet g_sheet;
// Registered at start, apart from the sheet's state.
void (*g_release)(std::span<const std::string> paths) = nullptr;

std::string_view book_name() { return std::string_view(g_sheet.name, g_sheet.name_length); }

// After a wait: false when a rescan took the book away.
bool still_there() {
  if (library_generation() == g_sheet.generation) return true;
  int64_t i = library_scan_find(g_sheet.book.path);
  if (i < 0) return false;
  g_sheet.index = static_cast<uint64_t>(i);
  g_sheet.generation = library_generation();
  return true;
}

void draw_sheet() {
  const LibraryEntry& e = g_sheet.book;
  int width = screen_width();
  ui_draw_screen_header(kTitle);
  cover_set_deferred(false);
  char title[kDisplayNameSize];
  library_display_name(g_sheet.index, title, sizeof title);  // as its row names it
  cover_tile_draw(e.path, std::strlen(e.path), e.kind, title, std::strlen(title), kLeft, kCoverTop, kCoverW,
                  kCoverH);
  int room = width - kTextRight;
  int e_y = ui_draw_wrapped_text(title, std::strlen(title), 2, kTitleSize, kTextX, kTitleBaseline, room, kTitleLine);
  ui_draw_text_fitted(e.author, 0, kDetailSize, kTextX, e_y + kAuthorBelow, room);

  const char* name = path_file_name(e.path);
  const char* dot = std::strrchr(name, '.');
  int64_t bytes = file_size(e.path);
  char line[kLibraryTitleSize];
  std::snprintf(line, sizeof line, "%s%s%.1f MB", dot ? dot + 1 : "?", kDot,
                (bytes > 0 ? static_cast<double>(bytes) : 0.0) / kBytesPerMb);
  ui_draw_text_fitted(line, 0, kDetailSize, kTextX, e_y + kFileBelow, room);
  std::snprintf(line, sizeof line, "%u%% read", static_cast<unsigned>(g_sheet.record->progress));
  ui_draw_text_fitted(line, 0, kDetailSize, kTextX, e_y + kProgressBelow, room);

  const char* labels[kSheetButtons] = {"Open", (g_sheet.record->finished & 1) ? "Mark as unread" : "Mark as read",
                                       "Add to collection", "Remove from collection", "Delete from device"};
  for (int k = 0; k < kSheetButtons; ++k) {
    int top = kSheetButtonsTop + k * kSheetButtonPitch;
    fb_rect_outline(kLeft, top, width - 2 * kLeft, kSheetButtonHeight, k == 0 ? kFirstFrame : kOtherFrames);
    text_draw(labels[k], k == 0 ? kStyleUiSemibold : kStyleUi, kLabelSize, kLabelX,
              static_cast<float>(top + kLabelBaseline));
  }
}

// A toast the sheet stays under; false when the book went meanwhile.
bool toast(const char* text) {
  ui_message_wait(text, kToastWaitMs);
  return still_there();
}

void mark_read_or_unread() {
  LibraryIndexRecord* r = g_sheet.record;
  r->finished = (r->finished & 1) ? 0 : 1;
  if (r->finished) r->progress = 100;
  library_write();
}

bool add_to_collection() {
  uint64_t count = collections_count();
  if (count == 0) return toast(kNoCollections);
  ListMenuItem items[kCollectionsMax];
  for (uint64_t c = 0; c < count; ++c) items[c] = {collections_name(c), std::strlen(collections_name(c))};
  OptionalIndex pick = ui_list_menu(kAddTitle, items, count);
  if (pick.present && collections_add_member(pick.index, book_name())) collections_write();
  return still_there();
}

bool remove_from_collection() {
  uint64_t belongs[kCollectionsMax];
  ListMenuItem items[kCollectionsMax];
  uint64_t count = 0;
  for (uint64_t c = 0; c < collections_count(); ++c) {
    if (!collections_has_member(c, g_sheet.name, g_sheet.name_length)) continue;
    belongs[count] = c;
    items[count++] = {collections_name(c), std::strlen(collections_name(c))};
  }
  if (count == 0) return toast(kNotInAny);
  OptionalIndex pick = ui_list_menu(kRemoveTitle, items, count);
  if (pick.present && collections_remove_member(belongs[pick.index], book_name())) collections_write();
  return still_there();
}

// The book to the trash: its file, or every part of a multi-file audiobook
// (the entry is only the part that stands for it).
bool move_to_trash() {
  static uint16_t parts[kAudiobookMaxParts];
  int count = audiobook_parts_of(g_sheet.index, parts, kAudiobookMaxParts);
  std::vector<std::string> paths;
  for (int k = 0; k < count; k++) paths.emplace_back(library_scan_entries()[parts[k]].path);
  if (paths.empty()) paths.emplace_back(g_sheet.book.path);
  if (g_release) g_release(paths);
  if (paths.size() == 1) return trash_move_book(paths[0].c_str(), nullptr, 0);
  std::vector<const char*> names;
  for (const std::string& path : paths) names.push_back(path.c_str());
  size_t folder_length = paths[0].rfind('/');
  return trash_move_parts(paths[0].c_str(), folder_length, names.data(), static_cast<int>(names.size()));
}

// False when the sheet ends (the book went to the trash, or away).
bool delete_from_device() {
  bool confirmed = ui_confirm(kDeleteQuestion, std::strlen(kDeleteQuestion), kDeleteLabel, std::strlen(kDeleteLabel));
  if (!still_there()) return false;
  if (!confirmed) return true;
  draw_sheet();  // the toast stands over the sheet, not the closed dialog
  if (!move_to_trash()) return toast(kNotMoved);
  library_rescan();
  // Read before the home screen covers it.
  ui_message_wait(kMoved, std::strlen(kMoved), kToastWaitMs);
  return false;
}

}  // namespace

void library_sheet_set_release_hook(void (*release)(std::span<const std::string> paths)) { g_release = release; }

int library_sheet_button_at(int y) {
  if (y < kSheetButtonsTop) return -1;
  int button = (y - kSheetButtonsTop) / kSheetButtonPitch;
  return button < kSheetButtons ? button : -1;
}

void library_book_sheet(uint64_t i) {
  if (i >= library_scan_count()) return;
  Sheet& s = g_sheet;
  s.book = library_scan_entries()[i];
  s.index = i;
  s.generation = library_generation();
  s.name_length = library_record_name(s.book.path, s.name);
  // The sheet always has a record to change: a book never opened gets one.
  s.record = library_record_for(s.name, s.name_length);
  AppState& app = app_state();
  for (;;) {
    draw_sheet();
    app.refresh_mode = kRefreshScreen;
    appearance_apply(false);
    WaitResult r{};
    EventCode code = event_code_handle(&r);
    // Keys mean nothing on the sheet; events that are not the user's (files
    // arriving, a notice) leave it up while the book is still there.
    if (still_there() && (code == kEventKey || code == kEventChar || code == kEventHandled)) continue;
    if (!still_there() || code != kEventTap || r.y < kHeaderBottom) return;
    bool stay = true;
    switch (library_sheet_button_at(static_cast<int>(r.y))) {
      case kSheetOpen:
        library_open_entry(s.index);
        return;
      case kSheetMarkRead:
        mark_read_or_unread();
        break;
      case kSheetAddToCollection:
        stay = add_to_collection();
        break;
      case kSheetRemoveFromCollection:
        stay = remove_from_collection();
        break;
      case kSheetDelete:
        stay = delete_from_device();
        break;
      default:
        break;
    }
    if (!stay) return;
  }
}
