#include "reader/navigation.h"

// Placeholder until the navigation panel lands: returns at once.
void reader_navigation_panel(uint8_t tab) {}
