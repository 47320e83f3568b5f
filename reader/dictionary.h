// The dictionary pop-up of the reader's selection.
#pragma once
#include <cstddef>

// Look the first word of text (length bytes) up and show its article;
// returns after one gesture.
void reader_dictionary_popup(const char* text, size_t length);
