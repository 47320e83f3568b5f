// Screens drawn by the program's "--screen" mode into a fresh data folder of
// the test's own, read back as grey pixels and through the text recogniser
// (tesseract, which the test packages install: its absence fails the test).
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "support/run_command.h"
#include "support/screen_png.h"
#include "support/temp_data_folder.h"

class ScreenShotTest : public ::testing::Test {
 protected:
  static constexpr int kShotWidth = 1072;
  static constexpr int kShotHeight = 1448;

  void SetUp() override { ASSERT_FALSE(run_output("command -v tesseract").empty()) << "tesseract is missing"; }
  // The screen's PNG as grey; fails the test when the program did or the
  // image is not the framebuffer's size.
  GreyImage shot(const std::string& name, const std::string& extra = "") {
    std::string png = data.root() + "/" + name + ".png";
    std::string log = folivex_screen(data.root(), name, png, extra);
    EXPECT_EQ(log.find("[exit"), std::string::npos) << log;
    GreyImage img = load_grey_png(png);
    EXPECT_EQ(img.w, kShotWidth);
    EXPECT_EQ(img.h, kShotHeight);
    return img;
  }
  std::string text(const GreyImage& img, int left, int top, int right, int bottom) {
    return ocr_rect(img, left, top, right, bottom, data.root() + "/ocr.png");
  }
  TempDataFolder data;
};

// want somewhere in the recognised text, which the failure shows.
inline void expect_has(const std::string& text, const std::string& want) {
  EXPECT_NE(text.find(want), std::string::npos) << "\"" << want << "\" in:\n" << text;
}
