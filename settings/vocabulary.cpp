#include "settings/vocabulary.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "platform/text.h"
#include "reader/dictionary.h"
#include "ui/info_page.h"
#include "ui/list_menu.h"

namespace {
// Every line the tail can hold (each at least a character and its LF).
constexpr int kTailLinesMax = static_cast<int>(kVocabularyTailBytes / 2) + 1;
}  // namespace

int vocabulary_words(char (*words)[kReadLineSize]) {
  // All lines of the tail, so the newest words are the ones shown.
  std::vector<char[kReadLineSize]> lines(kTailLinesMax);
  int count = read_lines(kVocabularyPath, lines.data(), kTailLinesMax, kVocabularyTailBytes);
  int taken = 0;
  for (int i = count - 1; i >= 0 && taken < kVocabularyWordsMax; i--) {
    std::string_view line(lines[i]);
    std::string_view word = line.substr(0, line.find('\t'));
    if (word.empty()) continue;
    bool seen = false;
    for (int j = 0; j < taken && !seen; j++) seen = word == words[j];
    if (!seen) text_copy_z(words[taken++], kReadLineSize, word);
  }
  return taken;
}

void settings_vocabulary() {
  char words[kVocabularyWordsMax][kReadLineSize];
  int count = vocabulary_words(words);
  if (count == 0) {
    static const char kTitle[] = "Vocabulary";
    std::string_view line = "Words you look up in the dictionary appear here.";
    info_page_show(kTitle, sizeof kTitle - 1, &line, 1);
    return;
  }
  OptionalIndex chosen = ui_list_menu_rows("Vocabulary", words[0], sizeof words[0], static_cast<size_t>(count));
  if (!chosen.present) return;
  reader_dictionary_popup(words[chosen.index], std::strlen(words[chosen.index]));
}
