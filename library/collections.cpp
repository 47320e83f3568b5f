#include "library/collections.h"

// Placeholder until collections land: there are none.
void collections_read() {}
