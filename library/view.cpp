#include "library/view.h"

// Placeholder until the library view lands: there is no scan table yet.
void library_rescan() {}
