// The open book's progress in the library: its reading position saved to
// its position file, and its reading record brought up to date.
// Application thread only.
#pragma once

// Save the open book's reading position (and its notes when their last save
// failed) and bring its record up to date;
// true when the record's progress or finished flag changed. False with no
// book open.
bool library_update_progress();
// Leave the reader for the home screen: progress (written when it changed),
// the book becomes the view's last book, the view is rebuilt and the home
// screen presented with a full refresh. The book stays loaded.
void library_close_book();
