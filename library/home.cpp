#include "library/home.h"

// Placeholder until the home screen lands: only its page index.
static uint64_t g_home_page = 0;

void library_home_set_page(uint64_t page) { g_home_page = page; }
