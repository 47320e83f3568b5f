#include "settings/language.h"

// Placeholder until the language page is built: returns at once.
void settings_language_page() {}
