// The clippings export: every highlight, note and bookmark of the open book
// written into one "My Clippings" text file in the documents folder.
#pragma once

// True when the file was written and committed.
bool clippings_export();
