// Opening a book and relayout. See open.h.
#include "reader/open.h"

namespace {

struct ReaderModule {
  ReaderState state;
};
ReaderModule g_reader;

}  // namespace

ReaderState& reader_state() { return g_reader.state; }

// Placeholder until book opening lands: no book opens.
void reader_open_book(const char*, size_t) {}
// Placeholder until book opening lands: there is nothing to lay out.
void reader_relayout() {}
// Placeholder until book opening lands: no book, no pages.
uint64_t reader_page_count() { return 0; }
