#include "settings/language.h"

#include <string_view>

#include "book/dict.h"
#include "platform/read_lines.h"
#include "ui/info_page.h"

void settings_language_page() {
  dict_list(kLanguageDictionaryList);
  char rows[kLanguageDictionariesMax][kReadLineSize];
  int count = read_lines(kLanguageDictionaryList, rows, kLanguageDictionariesMax, 0);
  std::string_view lines[2 + kLanguageDictionariesMax] = {"Language: English. Keyboard: QWERTY + å ä ö.",
                                                          "Dictionaries on this device:"};
  for (int i = 0; i < count; i++) lines[2 + i] = rows[i];
  static const char kTitle[] = "Language & dictionaries";
  info_page_show(kTitle, sizeof kTitle - 1, lines, 2 + static_cast<size_t>(count));
}
