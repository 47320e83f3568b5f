#include "reader/text_options.h"

// Placeholder until the text options panel lands: returns at once.
void reader_text_options_panel() {}
