// The open book's progress. See progress.h.
#include "reader/progress.h"

#include "book/book.h"
#include "book/notes.h"
#include "book/position.h"
#include "library/records.h"
#include "platform/unsaved.h"
#include "reader/layout.h"
#include "reader/open.h"
#include "state/settings.h"
#include "ui/app_state.h"

bool library_update_progress() {
  ReaderState& reader = reader_state();
  if (!reader.book_open) return false;
  reader.page_changed = 0;
  int32_t size = book_is_fixed_layout() ? settings().font : static_cast<int32_t>(layout().params.font_size);
  position_save(reader.book_path, reader_position_word(), size);
  // Highlights and notes are saved as they change; one that could not be is
  // saved again here, at every way out of the book and at every save of all.
  if (unsaved_pending(kUnsavedNotes)) notes_save(reader.book_path);
  return library_record_progress(reader.book_path, library_percent(reader.current_page, reader_page_count()));
}

void library_close_book() {
  if (library_update_progress()) library_write();
  library_put_last(reader_state().book_path);
  app_state().screen = kScreenHome;
  app_state().screen_presented = false;
}
