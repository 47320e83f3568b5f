// The library's screens as the program draws them in its "--screen" mode
// over the library fixture, read back with the text recogniser and checked
// in pixels: the Library menu, collections, authors, the book sheet, the
// Morning Paper shelf and its earlier editions.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "library/paper.h"
#include "support/screen_test.h"

namespace {

namespace fs = std::filesystem;

// Screen width in pixels, used as the right bound of text regions; the frames' right edge at kW -
// 49 = 1023 mirrors the left edge at 48.
constexpr int kW = 1072;

// Each test starts from ScreenShotTest's data folder, which SetUp fills with the library script
// before any shot is taken.
class LibraryScreens : public ScreenShotTest {
 protected:
  void SetUp() override {
    ScreenShotTest::SetUp();
    std::string out;
    // A failing script stops the test and prints everything the script wrote.
    ASSERT_EQ(run_command("sh '" FOLIVEX_TEST_DIR "/fixtures/library/make-library.sh' '" + data.root() + "'", &out), 0)
        << out;
  }
  // The recognised text of list row k (140 px rows from y 226), left or right part.
  std::string row_left(const GreyImage& img, int k) { return text(img, 0, 226 + 140 * k, 640, 366 + 140 * k - 2); }
  // The bottom is two pixels short of the next row, so row k = 2 reads y 506 to 644 and never
  // picks up text from row 3.
  std::string row_right(const GreyImage& img, int k) {
    return text(img, 640, 226 + 140 * k, kW, 366 + 140 * k - 2);
  }
};

// A substring match, so recogniser noise around the wanted words does not fail a check.
bool has(const std::string& haystack, const std::string& needle) { return haystack.find(needle) != std::string::npos; }

TEST_F(LibraryScreens, MenuLabelsLeftValuesRight) {
  GreyImage img = shot("menu");
  ASSERT_FALSE(img.empty());
  EXPECT_TRUE(has(text(img, 100, 100, kW, 225), "Library"));
  const char* labels[] = {"Sort by", "Show", "View", "Collections", "Authors", "Clear search", "Settings"};
  for (int k = 0; k < 7; ++k) EXPECT_TRUE(has(row_left(img, k), labels[k])) << k << ": " << row_left(img, k);
  EXPECT_TRUE(has(row_right(img, 0), "Recent")) << row_right(img, 0);
  EXPECT_TRUE(has(row_right(img, 1), "All")) << row_right(img, 1);
  EXPECT_TRUE(has(row_right(img, 2), "List")) << row_right(img, 2);
}

TEST_F(LibraryScreens, CollectionsAndAuthorsInTheirOrder) {
  GreyImage collections = shot("collections");
  ASSERT_FALSE(collections.empty());
  const char* rows[] = {"Create collection", "Travel", "Classics", "Travel", "LLLLLLLLLL"};
  for (int k = 0; k < 5; ++k) EXPECT_TRUE(has(row_left(collections, k), rows[k])) << row_left(collections, k);
  // From the sixth row's top (y 926) to the screen's bottom nothing must be recognised.
  EXPECT_EQ(text(collections, 0, 226 + 140 * 5, kW, 1448), "") << "no sixth row";

  GreyImage authors = shot("authors");
  ASSERT_FALSE(authors.empty());
  // Names that differ only in case are expected as separate rows, in this order.
  const char* names[] = {"Aleksis Kivi", "Ann Lee", "ann lee", "Ann Leeds", "Bastiat", "Jane Austen", "Lewis Carroll"};
  for (int k = 0; k < 7; ++k) EXPECT_TRUE(has(row_left(authors, k), names[k])) << k << ": " << row_left(authors, k);
}

TEST_F(LibraryScreens, BookSheetOfTheBookNamedOrTheFirst) {
  GreyImage img = shot("details", "'" + data.root() + "/documents/the-law.epub'");
  ASSERT_FALSE(img.empty());
  EXPECT_TRUE(has(text(img, 100, 100, kW, 225), "About this book"));
  std::string details = text(img, 370, 250, kW, 560);
  EXPECT_TRUE(has(details, "The Law")) << details;
  EXPECT_TRUE(has(details, "Bastiat")) << details;
  EXPECT_TRUE(has(details, "epub")) << details;
  EXPECT_TRUE(has(details, "0.1 MB")) << details;
  EXPECT_TRUE(has(details, "0% read")) << details;
  const char* labels[] = {"Open", "Mark as read", "Add to collection", "Remove from collection", "Delete from device"};
  for (int k = 0; k < 5; ++k) {
    // Buttons start at y 700 with a 136 px pitch; each frame spans top to top + 119, so k = 1
    // covers 836 to 955 and leaves a white gap before 972.
    int top = 700 + 136 * k;
    EXPECT_TRUE(has(text(img, 70, top + 10, kW - 70, top + 110), labels[k])) << labels[k];
    // The first button, "Open", has a 4 px frame; the others have 2 px frames.
    int thickness = k == 0 ? 4 : 2;
    for (int t = 0; t < thickness; ++t) {
      EXPECT_EQ(img.at(600, top + t), 0) << "top edge of frame " << k;
      EXPECT_EQ(img.at(48 + t, top + 60), 0) << "left edge of frame " << k;
      EXPECT_EQ(img.at(kW - 49 - t, top + 60), 0) << "right edge of frame " << k;
      EXPECT_EQ(img.at(600, top + 119 - t), 0) << "bottom edge of frame " << k;
    }
    // The first row inside the edge is white, so each frame is exactly its thickness and no
    // thicker.
    EXPECT_EQ(img.at(600, top + thickness), 255) << "inside frame " << k;
    EXPECT_EQ(img.at(600, top + 125), 255) << "gap below frame " << k;
  }
  // The cover tile at (48, 258), 300 x 420, framed.
  EXPECT_EQ(img.at(48, 258), 0);
  // Bottom-right corner of the 300 x 420 tile: 48 + 300 - 1 = 347 and 258 + 420 - 1 = 677.
  EXPECT_EQ(img.at(347, 677), 0);
  // The column just left of the tile is white, so the frame starts at x 48.
  EXPECT_EQ(img.at(47, 400), 255);

  // A book outside the library: the sheet of the view's first entry.
  GreyImage first = shot("details", "'" FOLIVEX_TEST_DIR "/fixtures/books/the-law.epub'");
  ASSERT_FALSE(first.empty());
  // "The Morning Paper" is expected on this fallback sheet.
  EXPECT_TRUE(has(text(first, 370, 250, kW, 400), "The Morning Paper"));
}

TEST_F(LibraryScreens, PaperShelfWithTodaysEditionAndTheEarlierOnes) {
  // The undated "notes" is never the latest: today's edition is, and the
  // undated files come after every dated one.
  time_t now = std::time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  char key[kPaperKeySize];
  // tm_gmtoff is in seconds, so it is divided by 60 to give the local offset in minutes, and the
  // key is today's local date. Copying an existing edition under that key gives the shelf an
  // edition dated today.
  paper_date_key(paper_date_at(now, local.tm_gmtoff / 60), key);
  fs::copy_file(data.root() + "/documents/Morning Paper/2000-01-01.epub",
                data.root() + "/documents/Morning Paper/" + key + ".epub");
  char label[kPaperLabelSize];
  paper_edition_label(key, 10, label);

  GreyImage img = shot("paper");
  ASSERT_FALSE(img.empty());
  EXPECT_TRUE(has(text(img, 0, 100, kW, 215), "Morning Paper"));
  std::string date = text(img, 0, 215, kW, 280);
  EXPECT_TRUE(has(date, "TODAY")) << date;
  std::string card = text(img, 370, 330, kW, 560);
  EXPECT_TRUE(has(card, "Today's edition")) << card;
  // The label's first word, taken up to its first space.
  std::string weekday(label, std::string(label).find(' '));
  EXPECT_TRUE(has(card, weekday)) << card << " / " << label;
  EXPECT_TRUE(has(card, "Ready to read")) << card;
  EXPECT_TRUE(has(text(img, 60, 790, kW - 60, 900), "Open the paper"));
  EXPECT_TRUE(has(text(img, 0, 930, 900, 930 + 110), "Earlier editions"));
  // A grey separator line one pixel below the "Earlier editions" band.
  EXPECT_EQ(img.at(600, 930 + 111), 170) << "separator";
  // The rows of the paper script and its feed are the device's.
  std::string below = text(img, 0, 930 + 112, kW, 1448);
  // Nothing below the separator may mention the paper script or its feed.
  EXPECT_FALSE(has(below, "paper")) << below;
  EXPECT_FALSE(has(below, "Feed")) << below;

  GreyImage editions = shot("editions");
  ASSERT_FALSE(editions.empty());
  EXPECT_TRUE(has(text(editions, 100, 100, kW, 225), "Earlier editions"));
  EXPECT_TRUE(has(row_left(editions, 0), weekday)) << row_left(editions, 0);
  // Rows 1 to 6 follow today's edition in row 0; the undated and unparsable names come last, after
  // every dated edition.
  const char* older[] = {"Wednesday 1 May 2024", "Wednesday 1 May 2024", "Thursday 29 February 2024",
                         "Saturday 1 January 2000", "notes.epub", "2024-13-01.epub"};
  for (int k = 0; k < 6; ++k) EXPECT_TRUE(has(row_left(editions, k + 1), older[k])) << row_left(editions, k + 1);
}

}  // namespace
