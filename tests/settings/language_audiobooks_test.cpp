// The "Language & dictionaries" page and the "Audiobooks" list of the hub.
#include <gtest/gtest.h>

#include <string>

#include "settings/audiobooks.h"
#include "settings/language.h"
#include "settings/settings_session.h"
#include "support/screen_png.h"

namespace {

using LanguageAndAudiobooks = SettingsSession;

TEST_F(LanguageAndAudiobooks, LanguagePageListsTheDictionaries) {
  tap(500, 700);
  settings_language_page();
  std::string page = ocr_framebuffer(0, 100, fb_state().width, 700, data.root() + "/language.png");
  for (const char* want : {"Language: English.", "Dictionaries on this device:",
                           "No dictionaries in documents/dictionaries."})
    EXPECT_NE(page.find(want), std::string::npos) << want << " in:\n" << page;
}

TEST_F(LanguageAndAudiobooks, AudiobooksSetSpeedAndTimer) {
  char label[48];
  EXPECT_STREQ(audiobooks_label(0, label, sizeof label), "Speed: 100%");
  EXPECT_STREQ(audiobooks_label(1, label, sizeof label), "Sleep timer: Off");
  row(0);
  row(3);  // 150%
  row(1);
  row(4);  // 45 min
  back();
  settings_audiobooks_menu();
  EXPECT_STREQ(audiobooks_label(0, label, sizeof label), "Speed: 150%");
  EXPECT_STREQ(audiobooks_label(1, label, sizeof label), "Sleep timer: 45 min");
  std::string saved = state_file("settings.txt");
  EXPECT_NE(saved.find("speed=150\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("sleeptimer=45\n"), std::string::npos) << saved;
  EXPECT_EQ(platform_test_ran_dry(), 0);
}

}  // namespace
