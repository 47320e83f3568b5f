#include "library/collections.h"

// Placeholder until collections land: there are none.
void collections_read() {}

// Placeholder until collections land: no book is a member of anything.
bool collections_has_member(uint64_t, const char*, size_t) { return false; }

// Placeholder until collections land: no collection has a name.
const char* collections_name(uint64_t) { return nullptr; }
