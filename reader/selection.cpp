#include "reader/selection.h"

// Placeholder until the selection lands: a long press selects nothing.
void reader_selection_run(int32_t x, int32_t y) {}
