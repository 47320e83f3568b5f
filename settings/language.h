// The "Language & dictionaries" page of the Settings hub.
#pragma once

void settings_language_page();
