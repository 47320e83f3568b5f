#include "reader/dictionary.h"

// Placeholder until the dictionary pop-up lands: nothing is looked up.
void reader_dictionary_popup(const char* text, size_t length) {}
