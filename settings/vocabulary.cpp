#include "settings/vocabulary.h"

// Placeholder until the vocabulary list is built: returns at once.
void settings_vocabulary() {}
