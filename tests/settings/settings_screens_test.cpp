// The settings screens as the program draws them ("--screen NAME"), read
// back with a text recogniser.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "display/framebuffer.h"
#include "display/text.h"
#include "resources/version.h"
#include "support/presented_frames.h"
#include "support/read_file.h"
#include "support/screen_test.h"

namespace {

constexpr int kW = 1072;
constexpr int kH = 1448;

class SettingsScreens : public ScreenShotTest {};

// The PNG's pixels as a frame, for the helpers that compare a frame with
// text drawn alone.
PresentedFrame as_frame(const GreyImage& img) {
  PresentedFrame f;
  f.width = img.w;
  f.height = img.h;
  f.pixels.assign(img.pixels.begin(), img.pixels.end());
  return f;
}

TEST_F(SettingsScreens, SettingsListsTheDesktopRowsOnTwoPages) {
  GreyImage img = shot("settings");
  ASSERT_FALSE(img.empty());
  std::string list = text(img, 0, 100, kW, kH);
  for (const char* want : {"Settings", "Free books and audiobooks", "Add books from this device", "Appearance",
                           "System", "Reading options", "Vocabulary", "Language & dictionaries", "Audiobooks"})
    expect_has(list, want);
  EXPECT_TRUE(std::regex_search(list, std::regex("1 ?of ?2"))) << list;
  for (const char* absent : {"Wi-Fi", "Bluetooth", "Device options", "Backup", "Send books", "Feed", "Payments"})
    EXPECT_EQ(list.find(absent), std::string::npos) << absent << " in:\n" << list;
}

TEST_F(SettingsScreens, AppearanceListsItsThreeModes) {
  GreyImage img = shot("appearance");
  ASSERT_FALSE(img.empty());
  std::string list = text(img, 0, 100, kW, 226 + 3 * 140);
  for (const char* want : {"Appearance", "System", "Light", "Dark"}) expect_has(list, want);
}

TEST_F(SettingsScreens, ReadingOptionsShowLabelsLeftAndValuesRight) {
  data.write("/mnt/us/fv/state/ui.txt", "align=1\n");
  GreyImage img = shot("reading");
  ASSERT_FALSE(img.empty());
  struct Row {
    const char* label;
    const char* value;
  } rows[] = {{"Default font size", "56"}, {"Alignment", "Left"}, {"Dark mode", "Off"}};
  for (int i = 0; i < 3; i++) {
    int top = 226 + i * 140;
    std::string left = text(img, 0, top, kW / 2 - 60, top + 139);
    std::string right = text(img, kW / 2 + 40, top, kW, top + 139);
    expect_has(left, rows[i].label);
    expect_has(right, rows[i].value);
  }
  // The rows that serve only an e-ink screen or the store are not offered in a window.
  std::string rest = text(img, 0, 226 + 3 * 140, kW, kH);
  for (const char* gone : {"Page refresh", "Page turns", "After buying", "Refresh the screen"})
    EXPECT_EQ(rest.find(gone), std::string::npos) << gone << " in:\n" << rest;
}

TEST_F(SettingsScreens, QuickSettingsShowTwoRows) {
  GreyImage img = shot("quick");
  ASSERT_FALSE(img.empty());
  std::string rows = text(img, 0, 100, kW, 226 + 2 * 140);
  for (const char* want : {"Quick settings", "Dark mode", "Off", "All settings"}) expect_has(rows, want);
  EXPECT_EQ(text(img, 0, 226 + 2 * 140, kW, kH), "");
}

TEST_F(SettingsScreens, FrontlightInBothLayoutsShowsTheSavedLevel) {
  data.write("/mnt/us/fv/state/settings.txt", "light=18\n");
  struct Case {
    const char* name;
    int top;
  } cases[] = {{"lightfull", 246}, {"light", 366}};
  for (const Case& c : cases) {
    GreyImage img = shot(c.name);
    ASSERT_FALSE(img.empty());
    std::string panel = text(img, 0, c.top, kW, c.top + 330);
    for (const char* want : {"Light", "18", "Dark mode: Off", "Done"}) expect_has(panel, want);
    // The bar's black fill: 18 of 24 steps of its 792 px.
    int y = c.top + 150, fill_end = 140 + 18 * 792 / 24;
    EXPECT_EQ(img.at(142, y), 0) << c.name;
    EXPECT_EQ(img.at(fill_end - 1, y), 0) << c.name;
    EXPECT_EQ(img.at(fill_end + 1, y), 255) << c.name;
    EXPECT_EQ(img.at(kW - 143, y), 255) << c.name;
    if (c.top == 366) {
      expect_has(text(img, 0, 0, kW, 226), "Your library");
      EXPECT_EQ(img.at(500, 694), 0);  // the rule under the panel
    } else {
      expect_has(text(img, 0, 100, kW, 226), "Frontlight");
    }
  }
}

TEST_F(SettingsScreens, FrontlightOverABooksPage) {
  GreyImage img = shot("light", "'" + std::string(FOLIVEX_TEST_DIR) + "/fixtures/books/the-law.epub' 3");
  ASSERT_FALSE(img.empty());
  std::string above = text(img, 0, 0, kW, 360);
  EXPECT_EQ(above.find("Your library"), std::string::npos) << above;
  EXPECT_GT(above.size(), 40u) << above;
  expect_has(text(img, 0, 366, kW, 696), "Dark mode: Off");
}

TEST_F(SettingsScreens, DeviceOptionsAndStorage) {
  GreyImage device = shot("device");
  ASSERT_FALSE(device.empty());
  std::string rows = text(device, 0, 100, kW, kH);
  for (const char* want : {"Device options", "Sleep screen", "Book cover"}) expect_has(rows, want);
  GreyImage storage = shot("storage");
  ASSERT_FALSE(storage.empty());
  std::string page = text(storage, 0, 100, kW, kH);
  for (const char* want : {"Storage", "Total:", "Free:", "GB", "Items in library:"}) expect_has(page, want);
}

TEST_F(SettingsScreens, DeviceListsShowTheirRows) {
  struct Case {
    const char* name;
    std::vector<const char*> want;
  } cases[] = {
      {"wifi", {"Wi-Fi networks", "Off (tap to toggle)", "Scan and join a network", "Known networks / forget", "Status"}},
      {"backup", {"Backup & restore", "Back up now", "Restore a backup"}},
      {"bt", {"Bluetooth (headphones only)", "Scan for headphones / speakers", "Paired headphones",
              "Reconnect last headphones", "Turn Bluetooth off"}},
      {"btlist", {"Paired audio devices", "My Phones", "(00:1A:7D:DA:71:13)"}},
      {"morning", {"Feed and wake time", "Direct edition link", "(optional; the feed below is used)", "Feed",
                   "Wake and fetch at 11:30", "(tap for -15 min)", "Wake time +15 min", "Morning wake", "On",
                   "Sync now", "Browse the feed"}},
      {"bug", {"Report a bug", "What happened", "tap to write", "Steps to repeat it", "Your email", "optional",
               "Review and send"}},
  };
  for (const Case& c : cases) {
    GreyImage img = shot(c.name);
    ASSERT_FALSE(img.empty()) << c.name;
    std::string rows = text(img, 0, 100, kW, kH);
    for (const char* want : c.want) expect_has(rows, want);
  }
}

TEST_F(SettingsScreens, SendBooksCodeHoldsAddressAndPin) {
  ASSERT_FALSE(run_output("command -v zbarimg").empty()) << "zbarimg is missing";
  GreyImage img = shot("sendbooks");
  ASSERT_FALSE(img.empty());
  std::string png = data.root() + "/sendbooks.png";
  EXPECT_EQ(run_output("zbarimg --raw -q '" + png + "'"), "http://192.168.1.23:8080/?pin=4711\n");
  std::string words = text(img, 0, 830, kW, kH);
  for (const char* want : {"Scan with your phone", "http://192.168.1.23:8080", "PIN 4711", "Tap the arrow"})
    expect_has(words, want);
}

TEST_F(SettingsScreens, BugReviewShowsWhatWillBeSent) {
  GreyImage img = shot("bugreview");
  ASSERT_FALSE(img.empty());
  std::string page = text(img, 0, 100, kW, kH);
  for (const char* want : {"This will be sent", "What happened", "linux", "Linux PC", "[book]", "Back", "Send",
                           "Nothing else leaves this device."})
    expect_has(page, want);
  EXPECT_EQ(page.find("Pride and Prejudice"), std::string::npos) << page;
}

TEST_F(SettingsScreens, AboutAndUsb) {
  GreyImage about = shot("about");
  ASSERT_FALSE(about.empty());
  std::string page = text(about, 0, 100, kW, kH);
  expect_has(page, "Online only when you say so.");
  expect_has(page, "Found a bug? Settings, Report a bug.");
  // The version line: "Version <number> (<commit>)  ·  Linux", as this build has it.
  std::string version = text(about, 0, 400, kW, 475);
  std::string want = app_version();
  expect_has(version, ("Version " + want.substr(0, want.find(' '))).c_str());
  expect_has(version, "Linux");
  // The whole line, the commit in brackets with it, is compared pixel for
  // pixel with the line drawn here from this build's version: the
  // recogniser misreads a hex digit now and then (a 3 after the bracket as
  // 8, a 5 as 6), and every build brings a fresh string of them.
  ASSERT_TRUE(display_init(true));
  std::string line = "Version " + want + " \xC2\xB7 Linux";
  EXPECT_TRUE(frame_shows_text(as_frame(about), line.c_str(), kStyleUi, 40, 48, 456)) << version << " for " << want;

  GreyImage usb = shot("usb");
  ASSERT_FALSE(usb.empty());
  std::string words = text(usb, 0, 100, kW, kH);
  for (const char* want : {"Connected", "open on your computer as a drive", "Keep reading while charging",
                           "replug the cable"})
    expect_has(words, want);
  // The button's 3-pixel frame: its top edge below the text, 150 high.
  int top = -1;
  for (int y = 320; y < kH && top < 0; y++)
    if (usb.at(48, y) == 0 && usb.at(kW / 2, y) == 0 && usb.at(kW - 49, y) == 0) top = y;
  ASSERT_GT(top, 0);
  EXPECT_EQ(usb.at(kW / 2, top + 2), 0);
  EXPECT_EQ(usb.at(kW / 2, top + 3), 255);
  EXPECT_EQ(usb.at(kW / 4, top + 149), 0);
}

TEST_F(SettingsScreens, VocabularyNewestFirstWithoutRepeats) {
  data.write("/mnt/us/fv/state/vocab.tsv", read_file(std::string(FOLIVEX_TEST_DIR) + "/fixtures/settings/vocab.tsv"));
  GreyImage img = shot("vocab");
  ASSERT_FALSE(img.empty());
  expect_has(text(img, 0, 100, kW, 226), "Vocabulary");
  expect_has(text(img, 0, 226, kW, 366), "zephyr");
  std::string rows = text(img, 0, 226, kW, kH);
  for (const char* word : {"halcyon", "ephemeral", "sonder"}) {
    size_t first = rows.find(word);
    EXPECT_NE(first, std::string::npos) << word << " in:\n" << rows;
    EXPECT_EQ(rows.find(word, first + 1), std::string::npos) << word << " twice in:\n" << rows;
  }
}

TEST_F(SettingsScreens, LanguageAndAudiobooks) {
  std::filesystem::create_directories(data.host("/mnt/us/documents/dictionaries"));
  for (const auto& e : std::filesystem::directory_iterator(std::string(FOLIVEX_SEED_DIR) + "/dictionaries"))
    std::filesystem::copy_file(e.path(), data.host("/mnt/us/documents/dictionaries/") + e.path().filename().string());
  GreyImage language = shot("language");
  ASSERT_FALSE(language.empty());
  std::string page = text(language, 0, 100, kW, kH);
  for (const char* want : {"Language & dictionaries", "Language: English. Keyboard: QWERTY", "Dictionaries on this device:",
                           "WordNet 3.0 (English)", "Suomi-English"})
    expect_has(page, want);
  GreyImage audiobooks = shot("audiobooks");
  ASSERT_FALSE(audiobooks.empty());
  std::string rows = text(audiobooks, 0, 100, kW, kH);
  for (const char* want : {"Audiobooks", "Speed: 100%", "Sleep timer: Off"}) expect_has(rows, want);
}

}  // namespace
