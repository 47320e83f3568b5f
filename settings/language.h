// The "Language & dictionaries" page of the Settings hub: the program's
// language and keyboard, then the dictionaries found in the documents
// folder's "dictionaries".
#pragma once

constexpr int kLanguageDictionariesMax = 18;
constexpr const char kLanguageDictionaryList[] = "/tmp/fv-dl.txt";

void settings_language_page();
