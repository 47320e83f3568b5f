// The Book menu. See book_menu.h.
#include "reader/book_menu.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "book/book.h"
#include "library/records.h"
#include "platform/paths.h"
#include "reader/clippings.h"
#include "reader/goto_page.h"
#include "reader/navigation.h"
#include "reader/open.h"
#include "reader/progress.h"
#include "ui/info_page.h"
#include "ui/list_menu.h"
#include "ui/settings_entry.h"
#include "ui/toast.h"

namespace {

// The rows follow the order of BookMenuRow, so the index ui_list_menu returns names the case
// below; Close book, the last row, is reached through the default branch.
constexpr const char* kRows[kBookMenuRows] = {
    "Notes & highlights", "Go to beginning", "Go to page",        "Mark as read",
    "Export notes (My Clippings format)", "About this book", "Settings", "Close book",
};
constexpr const char* kAboutTitle = "About this book";
constexpr const char* kMarkedText = "Marked as read";
constexpr const char* kExportedText = "Exported to the Clippings folder in Documents";
constexpr const char* kExportFailedText = "Could not write the export. Nothing was changed.";
constexpr const char* kExportNothingText = "Nothing to export: this book has no highlights, notes or bookmarks.";

// A formatted line that did not fit its buffer is shown empty.
void empty_unless_fits(char* out, size_t capacity, int written) {
  // snprintf returns the length it wanted, so a value at or above capacity means the text was cut,
  // and a negative one means it failed; either way the line is blanked rather than shown cut.
  if (written < 0 || static_cast<size_t>(written) >= capacity) out[0] = 0;
}

}  // namespace

void book_info_lines(BookInfo* out) {
  empty_unless_fits(out->title, sizeof out->title,
                    std::snprintf(out->title, sizeof out->title, "Title: %s", book_title()));
  empty_unless_fits(out->author, sizeof out->author,
                    std::snprintf(out->author, sizeof out->author, "Author: %s", book_author()));
  // The casts make both counts match %llu whatever integer types reader_page_count and
  // book_word_count return.
  empty_unless_fits(out->counts, sizeof out->counts,
                    std::snprintf(out->counts, sizeof out->counts, "Pages: %llu   Words: %llu",
                                  static_cast<unsigned long long>(reader_page_count()),
                                  static_cast<unsigned long long>(book_word_count())));
  // The reader keeps the device's name of the file; the user looks for it
  // under the name their own file manager shows.
  char mapped[kMappedPathMax];
  // A null result leaves the file line empty.
  const char* host = fs_map_path(reader_state().book_path, mapped, sizeof mapped);
  // Only the first two bytes are skipped, keeping the slash: "/./home/x.epub" is shown as
  // "/home/x.epub".
  if (host && std::strncmp(host, "/./", 3) == 0) host += 2;  // a host path kept from being remapped
  empty_unless_fits(out->file, sizeof out->file, std::snprintf(out->file, sizeof out->file, "%s", host ? host : ""));
}

EventCode book_info_show() {
  BookInfo info;
  book_info_lines(&info);
  // The views point into info, which lives until info_page_show has returned; their order is the
  // order of the page's lines.
  const std::string_view lines[4] = {info.title, info.author, info.counts, info.file};
  return info_page_show(kAboutTitle, std::strlen(kAboutTitle), lines, 4);
}

void book_mark_as_read() {
  char name[kRecordNameSize];
  // n is the length of the record name that library_record_for looks up.
  size_t n = library_record_name(reader_state().book_path, name);
  // A full table hands out its scratch record, so the book is still marked
  // for this run.
  LibraryIndexRecord* record = library_record_for(name, n);
  // Both fields are set whatever the record held before, and library_write then writes the table.
  record->progress = 100;
  record->finished = 1;
  library_write();
}

void book_menu_screen() {
  ListMenuItem items[kBookMenuRows];
  for (int i = 0; i < kBookMenuRows; i++) items[i] = {kRows[i], std::strlen(kRows[i])};
  OptionalIndex chosen = ui_list_menu("Book", items, kBookMenuRows, nullptr, kListRowsLabelValue);
  // Back gives no index and nothing runs.
  if (!chosen.present) return;
  switch (chosen.index) {
    case kBookRowNotes:
      reader_navigation_panel(kTabNotes);
      break;
    case kBookRowBeginning:
      reader_jump(0);
      break;
    case kBookRowGotoPage:
      goto_page_dialog();
      break;
    case kBookRowMarkRead:
      book_mark_as_read();
      ui_message_box(kMarkedText, std::strlen(kMarkedText));
      break;
    // Any result other than written or nothing shows the failure text, and each text stays for
    // kExportToastMs.
    case kBookRowExport: {
      ClippingsResult result = clippings_export();
      const char* text = result == kClippingsWritten   ? kExportedText
                         : result == kClippingsNothing ? kExportNothingText
                                                       : kExportFailedText;
      ui_message_wait(text, std::strlen(text), kExportToastMs);
      break;
    }
    case kBookRowAbout:
      book_info_show();
      break;
    case kBookRowSettings:
      ui_open_settings_hub();
      break;
    // Close book, and any index past the named rows.
    default:
      library_close_book();
      break;
  }
}
