// Collections: named groups of books kept in
// "/mnt/us/fv/state/collections.tsv".
#pragma once

// Empty both tables and load "collections.tsv" (once, at start-up, after
// library_read).
void collections_read();
