#include "store/opds_browser.h"

// Placeholder until the OPDS browser lands: returns at once.
void opds_browser_screen(const char*, size_t) {}
