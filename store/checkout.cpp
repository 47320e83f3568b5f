#include "store/checkout.h"

// Placeholder until the checkout lands: nothing is ordered.
bool store_checkout(const uint16_t*, uint64_t) { return false; }
