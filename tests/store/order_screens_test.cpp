// The OPDS list, the orders, the arrival box and the library with a new
// book, as the program draws them ("--screen NAME"), read back with the
// text recogniser.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/screen_test.h"

namespace fs = std::filesystem;

namespace {

class OrderScreens : public ScreenShotTest {
 protected:
  void SetUp() override {
    ScreenShotTest::SetUp();
    for (const char* book : {"pride-and-prejudice.epub", "the-law.epub"}) {
      fs::copy_file(std::string(FOLIVEX_TEST_DIR) + "/fixtures/books/" + book, data.host(std::string("/mnt/us/documents/") + book));
    }
  }
};

}  // namespace

TEST_F(OrderScreens, OpdsListNotItsToast) {
  data.write("/mnt/us/fv/state/opds.list",
             "C\tNew and noteworthy\thttps://example.org/new.xml\nE\tPride and Prejudice\thttps://example.org/p.epub\n");
  GreyImage img = shot("opds");
  ASSERT_FALSE(img.empty());
  expect_has(text(img, 0, 100, kShotWidth, 226), "Free books");
  std::string rows = text(img, 0, 226, kShotWidth, 226 + 2 * 140);
  expect_has(rows, "New and noteworthy");
  expect_has(rows, "Pride and Prejudice");
  EXPECT_EQ(text(img, 0, kShotHeight - 300, kShotWidth, kShotHeight).find("Loading"), std::string::npos);
}

TEST_F(OrderScreens, OrdersNewestFirst) {
  data.write("/mnt/us/fv/state/orders.tsv", "A1\tk\t1700000000\tPride and Prejudice\nB2\tk\t1700000100\tThe Law\n");
  GreyImage img = shot("orders");
  ASSERT_FALSE(img.empty());
  expect_has(text(img, 0, 100, kShotWidth, 226), "Payments & orders");
  expect_has(text(img, 0, 226, kShotWidth, 366), "Bitcoin / Lightning");
  expect_has(text(img, 0, 366, kShotWidth, 506), "Card (Stripe)");
  expect_has(text(img, 0, 506, kShotWidth, 646), "The Law");
  expect_has(text(img, 0, 646, kShotWidth, 786), "Pride and Prejudice");
}

// The box over the library: "Library" and "Open book", or "Done" alone.
TEST_F(OrderScreens, ThankYouBoxes) {
  const int top = (kShotHeight - 520) / 2;
  GreyImage open = shot("thanks");
  ASSERT_FALSE(open.empty());
  std::string words = text(open, 80, top + 20, kShotWidth - 80, top + 340);
  expect_has(words, "Thank you");
  expect_has(words, "Pride and Prejudice");
  expect_has(words, "is now in your library.");
  EXPECT_EQ(words.find(".epub"), std::string::npos) << words;
  expect_has(text(open, 140, top + 370, kShotWidth / 2, top + 460), "Library");
  expect_has(text(open, kShotWidth / 2, top + 370, kShotWidth - 140, top + 460), "Open book");
  GreyImage keep = shot("thanks2");
  ASSERT_FALSE(keep.empty());
  std::string button = text(keep, 140, top + 370, kShotWidth - 140, top + 460);
  expect_has(button, "Done");
  EXPECT_EQ(button.find("Open"), std::string::npos) << button;
}

// A book on the new-books list comes first with its badge.
TEST_F(OrderScreens, NewBookFirstInTheLibrary) {
  GreyImage img = shot("libnew");
  ASSERT_FALSE(img.empty());
  std::string first = text(img, 200, 300, kShotWidth, 500);
  expect_has(first, "Pride and Prejudice");
  expect_has(text(img, 40, 300, 200, 360), "NEW");
  EXPECT_FALSE(data.exists("/mnt/us/fv/state/new-books.txt"));  // in memory only
}
