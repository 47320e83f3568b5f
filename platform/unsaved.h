// Changes held in memory only, because the state file that keeps them could
// not be written (a full disk, a read-only folder). Every writer of a state
// file the user would miss reports how its save went; the first failure of a
// streak goes to the log and to the hook the application sets (which tells
// the user once), a later success ends the streak. The owners keep the
// changes themselves and save them again at their next save point; what is
// still unsaved when the program ends is told before it ends. Application
// thread only.
#pragma once
#include <cstddef>

enum UnsavedItem : int {
  kUnsavedNotes = 0,  // the open book's highlights, notes and bookmarks
  kUnsavedPlace,      // the open book's reading position
  kUnsavedSettings,   // "settings.txt"
  kUnsavedView,       // "ui.txt": the view preferences, also settings to the user
  kUnsavedLibrary,    // "library.tsv": reading progress and finished marks
  kUnsavedCount,
};

// Record how a save of item went; err is the reason of a failure (errno).
// Returns ok, so a writer can end with it.
bool unsaved_record(UnsavedItem item, bool ok, int err);
bool unsaved_pending(UnsavedItem item);
bool unsaved_any();
// The item in the user's words ("your settings").
const char* unsaved_item_text(UnsavedItem item);
// Why a save failed, as the end of a sentence ("the disk is full").
const char* unsaved_reason_text(int err);
// "Could not save your notes and your settings: the disk is full." for what
// is pending now (each item's words once, the newest failure's reason), into
// out (capacity bytes, NUL-ended, cut at a whole item); 0 when nothing is.
size_t unsaved_summary(char* out, size_t capacity);

// The books and dictionaries the program brings could not all be put in
// place (err the reason): a host notice says so; they are tried again at the
// next start.
void unsaved_notice_install_failed(int err);

// Called at the first failure of a streak of item (not again until a save of
// it has succeeded, nor while another item of the same words is unsaved),
// unless telling is held (below).
void unsaved_set_hook(void (*first_failure)(UnsavedItem item, int err));
// While held (nesting counts), failures are recorded and logged but the hook
// is not called: a save of everything at the program's end is told by the
// end's own message, not by one toast per file.
void unsaved_hold_telling(bool hold);
// "ending with unsaved changes: " and the summary, into the log and onto the
// terminal the program was started from (the log may lie on the full disk).
void unsaved_log_end(const char* summary);
// Forget every record and the hold (tests).
void unsaved_reset();
