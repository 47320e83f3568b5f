// The checkout of store items.
#pragma once
#include <cstdint>

// Check out the catalogue items at indexes (count of them); true when the
// order went through (a basket checkout then empties the basket).
bool store_checkout(const uint16_t* indexes, uint64_t count);
