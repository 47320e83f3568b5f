// The "Vocabulary" area of the Settings hub: the words looked up in the
// dictionary ("vocab.tsv": word TAB time TAB book, newest last), newest
// first and each once; a chosen word opens its dictionary pop-up again.
#pragma once
#include <cstddef>

#include "platform/read_lines.h"
#include "reader/dictionary.h"  // kVocabularyPath, written by the pop-up
#include "state/settings.h"
#include "ui/font_choice.h"
#include "ui/ui_state.h"

constexpr int kVocabularyWordsMax = 40;
constexpr int64_t kVocabularyTailBytes = 4000;

// The newest distinct words of the vocabulary file's last 4000 bytes, newest
// first, at most 40, into words; returns how many.
int vocabulary_words(char (*words)[kReadLineSize]);
void settings_vocabulary();
