// The vocabulary list: newest first, each word once, the newest 40 when
// there are more, and the explanatory page when there is none.
#include "settings/vocabulary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/settings_session.h"
#include "support/presented_frames.h"
#include "support/read_file.h"
#include "support/screen_png.h"

namespace {

std::vector<std::string> words() {
  char out[kVocabularyWordsMax][kReadLineSize];
  int n = vocabulary_words(out);
  return std::vector<std::string>(out, out + n);
}

using Vocabulary = SettingsSession;

TEST_F(Vocabulary, NewestFirstEachOnce) {
  data.write(kVocabularyPath, read_file(std::string(FOLIVEX_TEST_DIR) + "/fixtures/settings/vocab.tsv"));
  EXPECT_EQ(words(), (std::vector<std::string>{"zephyr", "halcyon", "ephemeral", "sonder", "limerence", "quixotic",
                                               "petrichor", "serendipity", "laconic"}));
  // Five look-ups of one word, and a line without a TAB.
  data.write(kVocabularyPath, "tarn\t1\tb\ntarn\t2\tb\nfell\t3\tb\ntarn\t4\tb\ntarn\t5\tb\ntarn\t6\tb\nbeck\n");
  EXPECT_EQ(words(), (std::vector<std::string>{"beck", "tarn", "fell"}));
}

TEST_F(Vocabulary, TheNewestFortyOfMany) {
  std::string file;
  for (int i = 0; i < 100; i++) file += "w" + std::to_string(i) + "\t" + std::to_string(1700000000 + i) + "\tb\n";
  data.write(kVocabularyPath, file);
  std::vector<std::string> got = words();
  ASSERT_EQ(got.size(), 40u);
  EXPECT_EQ(got.front(), "w99");
  EXPECT_EQ(got.back(), "w60");
}

TEST_F(Vocabulary, NoWordsShowTheExplanatoryPage) {
  for (const char* content : {"", "\n\n"}) {
    data.write(kVocabularyPath, content);
    tap(500, 700);
    settings_vocabulary();
    std::string page = ocr_framebuffer(0, 100, fb_state().width, 600, data.root() + "/vocab.png");
    EXPECT_NE(page.find("Words you look up in the dictionary appear here."), std::string::npos) << page;
  }
  std::remove(data.host(kVocabularyPath).c_str());
  EXPECT_TRUE(words().empty());
  // A chosen word opens its pop-up, then the hub list returns.
  data.write(kVocabularyPath, "tarn\t1\tb\n");
  PresentedFrames frames;
  row(0);
  tap(500, 700);  // the pop-up's one gesture
  settings_vocabulary();
  EXPECT_EQ(platform_test_ran_dry(), 0);
  // The list with the word, then the word's own pop-up (no dictionary here,
  // so it says so for that word).
  const std::vector<PresentedFrame>& shown = frames.frames();
  ASSERT_GE(shown.size(), 2u);
  auto text_of = [&](const PresentedFrame& f) { return ocr_frame(f, 0, 0, f.width, f.height, data.root() + "/f.png"); };
  std::string list = text_of(shown[shown.size() - 2]), popup = text_of(shown.back());
  EXPECT_NE(list.find("Vocabulary"), std::string::npos) << list;
  EXPECT_NE(list.find("tarn"), std::string::npos) << list;
  EXPECT_EQ(popup.find("Vocabulary"), std::string::npos) << popup;
  EXPECT_NE(popup.find("No definition found for"), std::string::npos) << popup;
  EXPECT_NE(popup.find("tarn"), std::string::npos) << popup;
}

}  // namespace
