// Opening a book and relayout. See open.h.
#include "reader/open.h"

namespace {

struct ReaderModule {
  ReaderState state;
};
ReaderModule g_reader;

}  // namespace

ReaderState& reader_state() { return g_reader.state; }
