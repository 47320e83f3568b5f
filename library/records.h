// The reading record of every book (progress percent, finished flag), kept in
// "/mnt/us/fv/state/library.tsv", and the save made on every way out.
#pragma once

// Write the whole table to "library.tsv".
void library_write();
// Save the open book's reading position and bring its record up to date;
// true when the record's progress or finished flag changed. False with no
// book open.
bool library_update_progress();
// The save on every way out: the open book's progress, "library.tsv",
// "settings.txt" and "ui.txt", in that order.
void library_save_all();
// Empty the table and load "library.tsv" (once, at start-up).
void library_read();
// library_save_all, then ask for a full refresh on the next present.
void library_save_all_refresh();
// Leave the reader for the home screen: progress saved, the book remembered
// as the last read, the view rebuilt. The book stays loaded.
void library_close_book();
