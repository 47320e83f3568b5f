#include "reader/clippings.h"

// Placeholder until the export lands: nothing is written.
bool clippings_export() { return false; }
