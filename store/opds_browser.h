// The OPDS catalogue browser.
#pragma once
#include <cstddef>

// Browse the feed at url (length bytes); returns on Back.
void opds_browser_screen(const char* url, size_t length);
