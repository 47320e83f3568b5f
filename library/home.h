// The home screen "Your library": the library view a page at a time.
#pragma once
#include <cstdint>

// Go to a page of the home screen (pulled back to the last page when drawn).
void library_home_set_page(uint64_t page);
