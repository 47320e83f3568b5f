#include "app/app_main.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "app/main_loop.h"
#include "book/scan.h"
#include "display/framebuffer.h"
#include "library/view.h"
#include "platform/device.h"
#include "platform/platform.h"
#include "reader/open.h"
#include "support/temp_data_folder.h"
#include "ui/app_state.h"
#include "ui/ui_state.h"

namespace {

struct RunResult {
  int status;
  std::string err;
};

// Run the built program with the data folder in root; standard error kept.
RunResult run_program(const std::string& root, const std::string& args) {
  std::string err_file = root + "/stderr.txt";
  std::string cmd = "VINK_DATA='" + root + "' '" FOLIVEX_BINARY "' " + args + " 2>'" + err_file + "'";
  int raw = std::system(cmd.c_str());
  std::ifstream in(err_file);
  std::string err((std::istreambuf_iterator<char>(in)), {});
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, err};
}

TEST(ScreenMode, UnknownScreensFailWithOneLine) {
  TempDataFolder data;
  std::string png = data.root() + "/x.png";
  struct Case {
    const char* args;
    const char* message;
  } cases[] = {
      {"--screen nosuchscreen", "folivex: unknown screen \"nosuchscreen\"\n"},
      {"--screen ''", "folivex: unknown screen \"\"\n"},
      {"--screen", "folivex: usage: --screen name png [book [page]]\n"},
  };
  for (const Case& c : cases) {
    RunResult r = run_program(data.root(), std::string(c.args) + (std::string(c.args) == "--screen" ? "" : " '" + png + "'"));
    EXPECT_NE(r.status, 0) << c.args;
    EXPECT_EQ(r.err, c.message) << c.args;
    EXPECT_FALSE(std::filesystem::exists(png)) << c.args;
  }
}

TEST(ScreenMode, KeyboardScreenIsWrittenAsAFullSizePng) {
  TempDataFolder data;
  std::string png = data.root() + "/keyboard.png";
  RunResult r = run_program(data.root(), "--screen keyboard '" + png + "'");
  EXPECT_EQ(r.status, 0) << r.err;
  std::ifstream in(png, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  ASSERT_GT(bytes.size(), 26u);
  EXPECT_EQ(bytes.substr(1, 3), "PNG");
  EXPECT_EQ((uint8_t)bytes[18] << 8 | (uint8_t)bytes[19], 1072);
  EXPECT_EQ((uint8_t)bytes[22] << 8 | (uint8_t)bytes[23], 1448);
  EXPECT_EQ(bytes[25], 0);  // grey
}

// A screenshot over a book opens it, and opening writes the reading records:
// every other book's record, and this one's, stay as they were.
TEST(ScreenMode, AShotOverABookKeepsTheReadingRecords) {
  TempDataFolder data;
  std::string book = data.root() + "/documents/the-law.epub";
  std::filesystem::create_directories(data.root() + "/documents");
  std::filesystem::copy_file(FOLIVEX_TEST_DIR "/fixtures/books/the-law.epub", book);
  const std::string records = "other.epub\t40\t0\nthe-law.epub\t100\t1\nread.epub\t100\t1\n";
  data.write("/mnt/us/fv/state/library.tsv", records);
  std::string png = data.root() + "/reader.png";
  RunResult r = run_program(data.root(), "--screen reader '" + png + "' '" + book + "' 3");
  EXPECT_EQ(r.status, 0) << r.err;
  std::string after = data.read("/mnt/us/fv/state/library.tsv");
  EXPECT_NE(after.find("other.epub\t40\t0\n"), std::string::npos) << after;
  EXPECT_NE(after.find("read.epub\t100\t1\n"), std::string::npos) << after;
  // The shown book keeps its finished flag (its progress follows its place).
  size_t law = after.find("the-law.epub\t");
  ASSERT_NE(law, std::string::npos) << after;
  std::string line = after.substr(law, after.find('\n', law) - law);
  EXPECT_EQ(line.substr(line.size() - 2), "\t1") << line;
}

TEST(ArgEquals, ComparesEveryByte) {
  EXPECT_TRUE(arg_equals("--open", "--open", 6));
  EXPECT_FALSE(arg_equals("--opened", "--open", 6));
  EXPECT_FALSE(arg_equals("--ope", "--open", 6));
  EXPECT_FALSE(arg_equals("--OPEN", "--open", 6));
  EXPECT_TRUE(arg_equals("", "", 0));
  EXPECT_FALSE(arg_equals(nullptr, "--open", 6));
}

class MainLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fb_set_rotation(0);
    ASSERT_TRUE(display_init(true));
    ui_state_reset();
    AppState& app = app_state();
    app = AppState{kScreenHome, true, 4, false, false, 0};
    device_test_set_battery(-1, false);
    // The home screen lists this test's empty documents folder, not the
    // books an earlier test in this process left in the library's view.
    library_rescan();
    platform_test_begin();
  }
  void TearDown() override {
    platform_test_end();
    device_test_set_battery(-1, false);
    fb_set_rotation(0);
    app_state().screen = kScreenHome;
  }
  // Dark pixels in the bottom third, where the toast stands.
  static int dark_pixels_low() {
    const Framebuffer& fb = fb_state();
    int n = 0;
    for (int y = fb.height * 2 / 3; y < fb.height; ++y)
      for (int x = 0; x < fb.width; ++x) n += fb.pixels[(size_t)y * fb.width + x] < 128;
    return n;
  }
  TempDataFolder data;
};

TEST_F(MainLoopTest, BatteryWarnsOnceAndRearmsAbove15) {
  struct Step {
    int level;
    bool charging;
    bool warned_after;
    bool toast;
  } steps[] = {
      {-1, false, false, false},  // no information: never warns
      {9, true, false, false},    // charging
      {9, false, true, true},     // one warning
      {8, false, true, false},    // still armed off
      {12, false, true, false},   // between the two levels: nothing
      {16, false, false, false},  // re-armed
      {5, false, true, true},     // warns again
  };
  for (const Step& s : steps) {
    device_test_set_battery(s.level, s.charging);
    app_loop_battery();
    EXPECT_EQ(app_state().battery_warned, s.warned_after) << s.level;
    ASSERT_TRUE(app_loop_draw());
    EXPECT_EQ(dark_pixels_low() > 0, s.toast) << s.level;
  }
}

TEST_F(MainLoopTest, LandscapeOnlyInTheReader) {
  ui_state().land = true;
  app_state().screen = kScreenReader;
  app_loop_orientation();
  EXPECT_EQ(fb_rotation(), kRotationLandscape);
  EXPECT_EQ(screen_width(), kDefaultScreenHeight);
  EXPECT_FALSE(app_state().screen_presented);
  app_state().screen_presented = true;
  app_loop_orientation();  // no change: nothing happens
  EXPECT_TRUE(app_state().screen_presented);
  app_state().screen = kScreenHome;
  app_loop_orientation();
  EXPECT_EQ(fb_rotation(), kRotationPortrait);
  EXPECT_EQ(screen_width(), kDefaultScreenWidth);
  ui_state().land = false;
  app_state().screen = kScreenReader;
  app_loop_orientation();
  EXPECT_EQ(fb_rotation(), kRotationPortrait);
}

TEST_F(MainLoopTest, PassPresentsFullOnceThenWaitsAndDispatchesATap) {
  app_state().screen_presented = false;
  platform_test_script(100, kInputTouchDown, 300, 400);
  platform_test_script(150, kInputTouchUp, 300, 400);
  uint32_t generation = app_state().page_generation;
  app_loop_pass();
  EXPECT_TRUE(app_state().screen_presented);
  EXPECT_EQ(app_state().refresh_mode, kRefreshScreen);
  EXPECT_EQ(app_state().page_generation, generation + 1);
  EXPECT_FALSE(app_state().main_wait);
  EXPECT_EQ(platform_test_remaining(), 0);
}

TEST_F(MainLoopTest, DispatchOfHostReleaseAndBackAtHome) {
  reader_state().back_page = OptionalIndex{3, 1};
  uint32_t generation = app_state().page_generation;
  WaitResult back{};
  back.code = kEventBack;
  app_loop_dispatch(back);
  EXPECT_EQ(app_state().page_generation, generation + 1);
  EXPECT_FALSE(reader_state().back_page.present);
  EXPECT_TRUE(data.exists("/mnt/us/fv/state/settings.txt"));  // everything saved

  app_state().screen_presented = true;
  WaitResult release{};
  release.code = kEventHostRelease;
  app_loop_dispatch(release);
  EXPECT_FALSE(app_state().screen_presented);
}

TEST_F(MainLoopTest, ModalScreensReturnToTheLoopWithoutPresenting) {
  // The Morning Paper shelf runs until an edition opens: a tap on its card.
  std::filesystem::create_directories(data.host("/mnt/us/documents/Morning Paper"));
  std::filesystem::copy_file(FOLIVEX_TEST_DIR "/fixtures/library/paper.epub",
                             data.host("/mnt/us/documents/Morning Paper/2024-05-01.epub"));
  unsetenv("FOLIVEX_DOCS");
  scan_cache_reset();
  library_rescan();
  platform_test_script(100, kInputTouchDown, 300, 500);
  platform_test_script(140, kInputTouchUp, 300, 500);
  app_state().screen = kScreenPaper;
  EXPECT_FALSE(app_loop_draw());
  EXPECT_EQ(app_state().screen, kScreenReader);
  EXPECT_TRUE(reader_state().book_open);
  reader_state().book_open = 0;
  scan_cache_reset();
  // The store runs until it is left: a tap where the back arrow stands.
  platform_test_script(200, kInputTouchDown, 100, 168);
  platform_test_script(240, kInputTouchUp, 100, 168);
  app_state().screen = kScreenStore;
  EXPECT_FALSE(app_loop_draw());
  EXPECT_EQ(app_state().screen, kScreenHome);
}

TEST(Splash, WordmarkCentredAboveTheMiddle) {
  fb_set_rotation(0);
  ASSERT_TRUE(display_init(true));
  fb_fill_rect(0, 0, 10, 10, 0);
  app_splash_draw();
  const Framebuffer& fb = fb_state();
  auto px = [&](int x, int y) { return fb.pixels[(size_t)y * fb.width + x]; };
  EXPECT_EQ(px(0, 0), 255);  // cleared
  int x0 = (1072 - 756) / 2, y0 = 1448 / 2 - 40;
  int ink = 0, outside = 0;
  for (int y = 0; y < fb.height; ++y)
    for (int x = 0; x < fb.width; ++x) {
      bool in_box = x >= x0 && x < x0 + 756 && y >= y0 && y < y0 + 79;
      if (px(x, y) < 200) (in_box ? ink : outside)++;
    }
  EXPECT_GT(ink, 5000);
  EXPECT_EQ(outside, 0);
}

}  // namespace
