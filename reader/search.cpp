#include "reader/search.h"

// Placeholder until the search screen lands: returns at once.
void reader_search_screen(const char* query, size_t length) {}
