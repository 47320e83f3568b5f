// The Settings hub's item table, and the Appearance and Reading options
// areas driven by scripted taps: every choice lands in "settings.txt" or
// "ui.txt" and in the row label, Back in a sub-list changes nothing, and a
// text change lays the open book out again on the same first word.
#include "settings/hub.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/reading_options.h"
#include "settings/settings_session.h"
#include "store/orders.h"
#include "support/screen_png.h"

namespace {

constexpr int kHubReadingRow = 3;
constexpr int kHubAppearanceRow = 2;

std::vector<std::string> visible_labels() { return listed_labels(settings_hub_visible_items, settings_hub_label); }

TEST(SettingsHubTable, TheDesktopListsNineRowsInOrder) {
  ui_state_reset();
  EXPECT_EQ(visible_labels(), (std::vector<std::string>{
                                  "Free books and audiobooks", "Add books from this device", "Appearance: System",
                                  "Reading options", "Vocabulary", "Language & dictionaries", "Audiobooks",
                                  "Report a bug", "About Velloran Vuv"}));
  // Every area keeps its label, listed or not.
  const char* hidden[][2] = {{"3", "Wi-Fi networks"},     {"4", "Bluetooth (headphones)"},
                             {"5", "Device options"},     {"8", "Backup & restore"},
                             {"9", "Send books over Wi-Fi"}, {"11", "Feed and wake time"},
                             {"12", "Payments & orders"}};
  for (auto& h : hidden) {
    char label[64];
    EXPECT_STREQ(settings_hub_label(static_cast<SettingsHubItem>(std::stoi(h[0])), label, sizeof label), h[1]);
  }
  for (int appearance : {1, 2}) {
    ui_state().appearance = static_cast<uint8_t>(appearance);
    EXPECT_EQ(visible_labels()[2], std::string("Appearance: ") + (appearance == 1 ? "Light" : "Dark"));
  }
  ui_state_reset();
}

using SettingsHub = SettingsSession;

TEST_F(SettingsHub, TheSecondPageHoldsReportABugAndAbout) {
  next_page();
  back();
  settings_hub();
  std::string page = ocr_framebuffer(0, 100, fb_state().width, fb_state().height, data.root() + "/hub.png");
  for (const char* want : {"Report a bug", "About Velloran Vuv"})
    EXPECT_NE(page.find(want), std::string::npos) << want << " in:\n" << page;
  EXPECT_EQ(page.find("Audiobooks"), std::string::npos) << page;
  EXPECT_EQ(platform_test_ran_dry(), 0);
}

TEST_F(SettingsHub, ThePagerLeadsToReportABugAndAbout) {
  // Each area takes the first Back itself; the hub the second.
  next_page();
  row(0);  // Report a bug: its form
  back();
  back();
  settings_hub();
  EXPECT_EQ(platform_test_remaining(), 0);
  next_page();
  row(1);  // About: one input
  back();
  back();
  settings_hub();
  EXPECT_EQ(platform_test_remaining(), 0);
  EXPECT_EQ(platform_test_ran_dry(), 0);
}

TEST_F(SettingsHub, BackFromAnAreaReturnsToItsPageAndAFreshEntryStartsOnTheFirst) {
  next_page();
  row(1);  // About
  back();  // leaves About: the hub again, on the page that held About
  row(0);  // Report a bug, the first row of that page
  back();
  back();
  settings_hub();
  EXPECT_EQ(platform_test_remaining(), 0);
  std::string page = ocr_framebuffer(0, 100, fb_state().width, fb_state().height, data.root() + "/again.png");
  EXPECT_NE(page.find("About Velloran Vuv"), std::string::npos) << page;
  EXPECT_EQ(page.find("Audiobooks"), std::string::npos) << page;

  back();
  settings_hub();
  page = ocr_framebuffer(0, 100, fb_state().width, fb_state().height, data.root() + "/fresh.png");
  EXPECT_NE(page.find("Audiobooks"), std::string::npos) << page;
  EXPECT_EQ(page.find("About Velloran Vuv"), std::string::npos) << page;
  EXPECT_EQ(platform_test_ran_dry(), 0);
}

TEST_F(SettingsHub, TheHubClosesAfterTheOrdersScreenOpenedABoughtBook) {
  // Back from the orders: the hub goes on.
  back();
  EXPECT_TRUE(settings_hub_open(kHubOrders));
  // An order downloaded again (the store script's answers played by the
  // recording hook) arrives and sets the flag: the hub closes too.
  data.write(kOrdersPath, "A1\tkey\t1700000000\tThe Law\n");
  fake_shell_answer({" order ", 0,
                     {{"/mnt/us/fv/state/store-order.json",
                       R"({"order":{"downloads":[{"url":"https://velloran.example/l.epub","title":"The Law"}]}})"}}});
  fake_shell_answer({" download ", 0, {{"/tmp/fv-dl.path", "/mnt/us/documents/The Law.epub\n"}}});
  ui_state().buy = true;  // the arrival box leaves at a tap
  row(2);                 // the order, below the two rows on payment
  tap(fb_state().width - 200, fb_state().height / 2 + 140);  // "Download"
  tap(500, 100);                                             // leaves the arrival box
  EXPECT_FALSE(settings_hub_open(kHubOrders));
  EXPECT_FALSE(store_book_arrived);
  EXPECT_EQ(platform_test_ran_dry(), 0);
}

TEST_F(SettingsHub, EachAppearanceChoiceSetsAppearanceAndNight) {
  struct Case {
    int row;
    bool host_dark;
    const char* appearance;
    const char* night;
  } cases[] = {
      {0, true, "appearance=0", "night=1"}, {0, false, "appearance=0", "night=0"},
      {1, true, "appearance=1", "night=0"}, {2, false, "appearance=2", "night=1"},
  };
  for (const Case& c : cases) {
    ui_state_reset();
    platform_test_set_prefers_dark(c.host_dark);
    row(kHubAppearanceRow);
    row(c.row);
    back();
    settings_hub();
    std::string ui = state_file("ui.txt");
    EXPECT_NE(ui.find(std::string(c.appearance) + "\n"), std::string::npos) << c.row << ":\n" << ui;
    EXPECT_NE(ui.find(std::string(c.night) + "\n"), std::string::npos) << c.row << ":\n" << ui;
    EXPECT_FALSE(app_state().screen_presented);
  }
  EXPECT_EQ(platform_test_ran_dry(), 0);
}

TEST_F(SettingsHub, EachReadingOptionIsSavedAndShownInItsRow) {
  // The desktop lists three rows: font size, alignment, dark mode.
  int listed[8];
  ASSERT_EQ(reading_options_listed(listed, 8), 3u);
  EXPECT_EQ(std::vector<int>(listed, listed + 3), (std::vector<int>{0, 2, 3}));
  struct Case {
    const char* what;
    int list_row;    // the row tapped in the list
    int option_row;  // which option it is
    int choice;      // row of the sub-list, -1 for none (a flip)
    const char* file;
    const char* line;
    const char* label;
  } cases[] = {
      {"font size", 0, 0, 2, "settings.txt", "font=36\n", "Default font size: 36"},
      {"alignment", 1, 2, -1, "ui.txt", "align=1\n", "Alignment: Left"},
      {"dark mode", 2, 3, -1, "ui.txt", "appearance=2\n", "Dark mode: On"},
  };
  for (const Case& c : cases) {
    settings_defaults(&settings());
    ui_state_reset();
    row(kHubReadingRow);
    row(c.list_row);
    if (c.choice >= 0) row(c.choice);
    back();  // Reading options
    back();  // the hub
    settings_hub();
    EXPECT_NE(state_file(c.file).find(c.line), std::string::npos) << c.what << ":\n" << state_file(c.file);
    char label[80];
    EXPECT_STREQ(reading_options_label(c.option_row, label, sizeof label), c.label) << c.what;
    EXPECT_FALSE(app_state().screen_presented) << c.what;
  }
  EXPECT_EQ(platform_test_ran_dry(), 0);
  // The rows the desktop leaves out still read as the e-ink readers show them.
  struct Label {
    int option_row;
    int32_t refresh;
    uint8_t pq;
    bool buy;
    const char* label;
  } labels[] = {
      {1, 1, 1, false, "Page refresh: every 1 pages"},  {1, 24, 1, false, "Page refresh: every 24 pages"},
      {1, 0, 1, false, "Page refresh: never"},          {4, 12, 2, false, "Page turns: Sharpest"},
      {5, 12, 1, true, "After buying a book: Keep it in my library"}, {6, 12, 1, false, "Refresh the screen now"},
  };
  for (const Label& l : labels) {
    ui_state().refresh = l.refresh;
    ui_state().pq = l.pq;
    ui_state().buy = l.buy;
    char label[80];
    EXPECT_STREQ(reading_options_label(l.option_row, label, sizeof label), l.label);
  }
}

TEST_F(SettingsHub, DarkModeOffWhileFollowingADarkSystemChoosesLight) {
  platform_test_set_prefers_dark(true);
  row(kHubReadingRow);
  row(2);  // the list was presented dark: "Dark mode: On"
  back();
  back();
  settings_hub();
  EXPECT_EQ(ui_state().appearance, 1);
  EXPECT_FALSE(ui_state().night);
  std::string ui = state_file("ui.txt");
  EXPECT_NE(ui.find("night=0\nappearance=1\n"), std::string::npos) << ui;
}

TEST_F(SettingsHub, BackInASubListChangesNothing) {
  row(kHubReadingRow);
  row(0);  // "Default font size", the one sub-list the desktop lists
  back();  // the sub-list
  back();
  back();
  row(kHubAppearanceRow);
  back();
  back();
  for (int i = 0; i < 2; i++) settings_hub();
  EXPECT_FALSE(data.exists("/mnt/us/fv/state/settings.txt"));
  EXPECT_FALSE(data.exists("/mnt/us/fv/state/ui.txt"));
  EXPECT_EQ(settings().font, 56);
  EXPECT_EQ(ui_state().refresh, 12);
  EXPECT_EQ(ui_state().appearance, 0);
  EXPECT_EQ(platform_test_ran_dry(), 0);
}

TEST_F(SettingsHub, LeavingReadingOptionsRefreshesTheScreen) {
  app_state().screen_presented = true;
  row(kHubReadingRow);
  back();
  back();
  settings_hub();
  EXPECT_FALSE(app_state().screen_presented);
  EXPECT_EQ(platform_test_ran_dry(), 0);
}

TEST_F(SettingsHub, SizeAndAlignmentChangesKeepThePagesFirstWord) {
  open("pride-and-prejudice.epub");
  reader_state().current_page = 40;
  struct Case {
    int option_row;
    int choice;
  } cases[] = {{0, 0}, {1, -1}, {0, 5}};  // list rows: font size, alignment
  for (const Case& c : cases) {
    uint64_t word = reader_page_first_word(reader_state().current_page);
    uint64_t layouts = reader_fresh_paginations();
    row(kHubReadingRow);
    row(c.option_row);
    if (c.choice >= 0) row(c.choice);
    back();
    back();
    settings_hub();
    EXPECT_EQ(reader_fresh_paginations(), layouts + 1) << c.option_row;
    uint64_t page = reader_state().current_page;
    EXPECT_LE(reader_page_first_word(page), word);
    EXPECT_TRUE(page + 1 >= reader_page_count() || reader_page_first_word(page + 1) > word);
  }
  EXPECT_EQ(layout().params.font_size, 48u);
  EXPECT_EQ(layout().params.left_align, 1);
}

}  // namespace
