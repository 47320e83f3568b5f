// The reader's panels as the program draws them ("--screen NAME book 100"),
// read back with a text recogniser and a few pixel checks.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/screen_test.h"

namespace {

constexpr int kW = 1072;
constexpr int kH = 1448;

class PanelScreens : public ScreenShotTest {
 protected:
  // The panel over page 100 of a book of the fixtures.
  GreyImage shot(const std::string& name, const std::string& book = "books/pride-and-prejudice.epub",
                 const std::string& page = "100") {
    // Each shot passes the fixture path in single quotes followed by the page number, so
    // shot("aa") passes "'<test dir>/fixtures/books/pride-and-prejudice.epub' 100".
    return ScreenShotTest::shot(name, "'" + std::string(FOLIVEX_TEST_DIR) + "/fixtures/" + book + "' " + page);
  }
};

TEST_F(PanelScreens, TextOptionsPanelShowsItsRowsAndValues) {
  GreyImage img = shot("aa");
  ASSERT_FALSE(img.empty());
  // Row 880 is where the panels tests put text_options_top(1448). It must be dark while row 876
  // just above it stays white, which shows a thin rule rather than a filled area, and the text
  // band starts just below it at 884.
  EXPECT_EQ(img.at(kW / 2, 880), 0) << "the panel's line";
  EXPECT_EQ(img.at(kW / 2, 876), 255);
  std::string panel = text(img, 0, 884, kW, kH);
  for (const char* want : {"Text size", "Font", "Line spacing", "Margins", "Theme", "Source Serif", "108%", "Normal",
                           "Light"})
    expect_has(panel, want);
  // This band holds only the text size row's value. It should read "5", the step number that
  // text_size_step_number gives for the default size 56.
  std::string size_row = text(img, kW - 500, 884, kW - 320, 992);
  expect_has(size_row, "5");
}

TEST_F(PanelScreens, NavigationTabsShowTheCurrentChapter) {
  GreyImage img = shot("goto");
  ASSERT_FALSE(img.empty());
  EXPECT_EQ(img.at(160, 194), 0) << "the open tab's bar";
  std::string header = text(img, 100, 120, kW, 220);
  for (const char* want : {"Contents", "Notes", "Bookmarks", "Page"}) expect_has(header, want);
  std::string list = text(img, 0, 226, kW, kH - 110);
  expect_has(list, "Chapter 10");
  std::string pager = text(img, 0, kH - 110, kW, kH);
  // The recogniser can drop spaces or mangle "of", so the pattern accepts "2 of 7" as well as
  // forms such as "2 o 7" or "2of7".
  EXPECT_TRUE(std::regex_search(pager, std::regex("2 ?o?\\S? ?f? ?7"))) << pager;

  // With no highlights or bookmarks, each of the other two tabs shows its empty message in the
  // band just below the list top at 226.
  expect_has(text(shot("notes"), 0, 226, kW, 400), "No highlights or notes yet.");
  expect_has(text(shot("bookmarks"), 0, 226, kW, 400), "No bookmarks yet.");
}

TEST_F(PanelScreens, KeypadBookMenuAndInfo) {
  GreyImage keypad = shot("keypad");
  ASSERT_FALSE(keypad.empty());
  // The figure 840 is this book's page count at the default settings, the same figure the book
  // info screen reports as "Pages: 840".
  expect_has(text(keypad, 100, 100, kW, 225), "Go to page (1 to 840)");
  std::string keys = text(keypad, 0, 480, kW, kH);
  for (const char* want : {"1", "5", "9", "Del", "0", "Go"}) expect_has(keys, want);

  std::string menu = text(shot("bookmenu"), 0, 100, kW, kH);
  for (const char* want : {"Book", "Notes & highlights", "Go to beginning", "Mark as read", "Export notes",
                           "About this book", "Settings"})
    expect_has(menu, want);

  std::string info = text(shot("bookinfo"), 0, 100, kW, kH);
  for (const char* want : {"About this book", "Title: Pride and Prejudice", "Author: Jane Austen", "Pages: 840"})
    expect_has(info, want);
}

TEST_F(PanelScreens, FontMenuListsTheFamiliesOfTheFontList) {
  // The font list is written before the shot is taken. The menu should name the built-in face and
  // the last component of each listed path.
  data.write("/tmp/fv-fonts.txt",
             "/usr/share/fonts/truetype/liberation2/LiberationSerif\n/usr/share/fonts/truetype/dejavu/DejaVuSerif\n");
  std::string menu = text(shot("fonts"), 0, 100, kW, kH);
  for (const char* want : {"Font", "Source Serif (built in)", "LiberationSerif", "DejaVuSerif"}) expect_has(menu, want);
}

TEST_F(PanelScreens, TheChosenFontSetsThePageBehindThePanel) {
  GreyImage built_in = shot("aa");
  // The second shot differs from the first only in the chosen font, so any change in the page
  // above the panel comes from that choice.
  data.write("/mnt/us/fv/state/font.txt", "/usr/share/fonts/truetype/liberation2/LiberationSerif");
  GreyImage chosen = shot("aa");
  ASSERT_FALSE(built_in.empty());
  ASSERT_FALSE(chosen.empty());
  expect_has(text(chosen, kW - 500, 992, kW, 1104), "LiberationSerif");
  long differing = 0;
  // Rows 0 to 869 lie above the panel's rule at 880, so only the page behind the panel is
  // compared.
  for (int y = 0; y < 870; y++)
    for (int x = 0; x < kW; x++) differing += built_in.at(x, y) != chosen.at(x, y);
  EXPECT_GT(differing, 10000) << "the page above the panel is set in the family the panel names";
}

TEST_F(PanelScreens, PdfContentsListsItsOutline) {
  GreyImage img = shot("goto", "pdf/text.pdf", "1");
  ASSERT_FALSE(img.empty());
  std::string list = text(img, 0, 226, kW, 600);
  for (const char* want : {"Chapter One", "The Stair", "Chapter Two"}) expect_has(list, want);
}

TEST_F(PanelScreens, SelectionSearchAndResults) {
  GreyImage select = shot("select");
  ASSERT_FALSE(select.empty());
  // The second line of page 100 is selected: "instead of yours."; its box
  // lies at the bottom.
  const int box_y = kH - 330;
  std::string top = text(select, 40, box_y + 10, kW - 40, box_y + 110);
  for (const char* want : {"Next page", "instead of yours"}) expect_has(top, want);
  // Each button's label, read inside its frame.
  auto button = [&](const GreyImage& img, int i) {
    // The five buttons sit 190 px apart starting at x 64, and each is read 4 to 178 px inside its
    // frame. Button 0 is read from x 68 to 242, and button 4 from x 828 to 1002.
    return text(img, 64 + i * 190 + 4, box_y + 122, 64 + i * 190 + 178, box_y + 254);
  };
  const char* labels[5] = {"Highlight", "Note", "Dictionary", "Search", "Cancel"};
  for (int i = 0; i < 5; i++) expect_has(button(select, i), labels[i]);

  std::string keyboard = text(shot("search"), 100, 100, kW, 225);
  expect_has(keyboard, "Search this book");

  GreyImage results = shot("results");
  ASSERT_FALSE(results.empty());
  std::string title = text(results, 100, 100, kW, 225);
  expect_has(title, "Results for");
  // The title must carry a result count in parentheses, and each row a page label such as "p.12".
  EXPECT_TRUE(std::regex_search(title, std::regex("\\(\\d+\\)"))) << title;
  std::string rows = text(results, 0, 226, kW, 600);
  EXPECT_TRUE(std::regex_search(rows, std::regex("p\\.\\d+"))) << rows;

  // The PDF fixture's page 1 uses the same selection box and button positions as the EPUB page.
  GreyImage pdf = shot("select", "pdf/text.pdf", "1");
  ASSERT_FALSE(pdf.empty());
  expect_has(text(pdf, 40, box_y + 10, kW - 40, box_y + 110), "Harbour");
  for (int i = 0; i < 5; i++) expect_has(button(pdf, i), labels[i]);
}

}  // namespace
