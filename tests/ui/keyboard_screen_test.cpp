// The keyboard through "--screen keyboard": the program writes the screen as
// a PNG, and a text recogniser reads the prompt, the sample entry and the
// word keys back.
#include <gtest/gtest.h>

#include <string>

#include "support/requirement.h"
#include "support/temp_data_folder.h"
#include "support/run_command.h"
#include "support/screen_png.h"

namespace {

std::string run(const std::string& command) {
  int status = 0;
  std::string out = run_output(command, &status);
  if (status != 0) out += "\n[failed]";
  return out;
}

TEST(KeyboardScreen, ShowsPromptSampleAndKeys) {
  TempDataFolder data;
  std::string png = data.root() + "/keyboard.png";
  std::string log =
      run("VINK_DATA='" + data.root() + "' '" + FOLIVEX_BINARY + "' --screen keyboard '" + png + "' 2>&1");
  ASSERT_EQ(log.find("[failed]"), std::string::npos) << log;
  GreyImage img = load_grey_png(png);
  ASSERT_EQ(img.w, 1072);
  ASSERT_EQ(img.h, 1448);

  // The field's 2-pixel frame and the keys' grey top lines.
  EXPECT_EQ(img.at(500, 254), 0);
  EXPECT_EQ(img.at(500, 255), 0);
  EXPECT_EQ(img.at(500, 256), 255);
  EXPECT_EQ(img.at(500, 1448 - 620), 190);
  EXPECT_EQ(img.at(500, 1448 - 620 + 4 * 120), 190);

  if (run("command -v tesseract").empty()) SKIP_OR_FAIL_IN_CI("no tesseract");
  std::string title = ocr_rect(img, 100, 100, 1072, 224, data.root() + "/title.png");
  EXPECT_NE(title.find("Search library"), std::string::npos) << title;
  std::string field = ocr_rect(img, 52, 258, 1020, 370, data.root() + "/field.png");
  EXPECT_NE(field.find("Pride and"), std::string::npos) << field;
  std::string keys = ocr_rect(img, 0, 1448 - 620 + 3 * 120, 1072, 1448, data.root() + "/keys.png");
  for (const char* word : {"Shift", "Del", "Cancel", "Space", "Done"}) {
    EXPECT_NE(keys.find(word), std::string::npos) << word << " in " << keys;
  }
}

}  // namespace
