// The store's screens as the program draws them ("--screen NAME"), read
// back with the text recogniser: the OPDS list, the orders, the arrival box,
// the library with a new book, the store's home, its list and an item.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/wyhash.h"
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

namespace {

// The store's screens over the nine-item catalogue, two covers fetched.
class StoreShots : public ScreenShotTest {
 protected:
  void SetUp() override {
    ScreenShotTest::SetUp();
    std::string store = std::string(FOLIVEX_TEST_DIR) + "/fixtures/store/";
    fs::copy_file(store + "catalog-nine.json", data.host("/mnt/us/fv/state/store-catalog.json"));
    fs::create_directories(data.host("/mnt/us/fv/state/covers"));
    struct Cover {
      const char* img;
      const char* file;
    } covers[] = {{"/covers/alice.jpg", "alice-cover.jpg"}, {"https://velloran.example/covers/law.jpg", "law-cover.jpg"}};
    for (const Cover& c : covers) {
      char hash[17];
      std::snprintf(hash, sizeof hash, "%llx",
                    static_cast<unsigned long long>(wyhash(c.img, std::strlen(c.img), 0)));
      fs::copy_file(store + c.file, data.host(std::string("/mnt/us/fv/state/covers/s") + hash + ".img"));
    }
  }
};

}  // namespace

TEST_F(StoreShots, HomeBrowseAndItem) {
  GreyImage home = shot("store");
  ASSERT_FALSE(home.empty());
  expect_has(text(home, 0, 100, kShotWidth, 226), "Velloran Books");
  expect_has(text(home, 0, 250, kShotWidth, 390), "Search books");
  std::string rows = text(home, 0, 410, kShotWidth - 100, 940);
  for (const char* want : {"Browse the collection", "Free books", "Download from a link", "Orders and payments"}) {
    expect_has(rows, want);
  }

  GreyImage browse = shot("browse");
  ASSERT_FALSE(browse.empty());
  expect_has(text(browse, 0, 100, kShotWidth, 226), "Browse");
  expect_has(text(browse, 0, 226, kShotWidth / 2, 320), "9 ebooks");
  expect_has(text(browse, kShotWidth / 2, 226, kShotWidth, 320), "Basket (0)");
  std::string prices = text(browse, kShotWidth - 260, 332, kShotWidth, 332 + 4 * 232);
  for (const char* want : {"1.99", "$2.99", "3.99", "4.99"}) expect_has(prices, want);
  expect_has(text(browse, 232, 332, kShotWidth - 260, 332 + 232), "Pride and Prejudice, Part 1");
  // The first row's cover is the fetched image, marked as a picture: not the
  // flat grey of a placeholder.
  int distinct = 0, last = -1;
  for (int y = 340; y < 520; y += 7) {
    int v = browse.at(120, y);
    if (v != last) distinct++;
    last = v;
  }
  EXPECT_GT(distinct, 5);

  GreyImage item = shot("item");
  ASSERT_FALSE(item.empty());
  expect_has(text(item, 0, 100, kShotWidth, 226), "Velloran Books");
  std::string page = text(item, 360, 240, kShotWidth, 700);
  expect_has(page, "Pride and Prejudice, Part 1");
  expect_has(page, "Jane Austen");
  expect_has(page, "1.99");
  expect_has(text(item, 60, 730, kShotWidth - 60, 840), "Buy now");
  expect_has(text(item, 60, 870, kShotWidth - 60, 980), "Add to basket");
}

// The checkout's screens for the first three items: the basket with its
// total in euros, "Pay with", and the consent page.
TEST_F(StoreShots, BasketPayWithAndConsent) {
  GreyImage basket = shot("basket");
  ASSERT_FALSE(basket.empty());
  expect_has(text(basket, 0, 100, kShotWidth, 226), "Basket");
  std::string rows = text(basket, 0, 240, kShotWidth, 640);
  // The first three items in the first one's currency (Part 2 is in dollars).
  for (const char* want : {"Pride and Prejudice, Part 1", "Part 3", "Part 4", "\xe2\x82\xac" "4.99", "Remove"})
    expect_has(rows, want);
  EXPECT_EQ(rows.find("Part 2"), std::string::npos) << rows;
  expect_has(text(basket, 0, kShotHeight - 290, kShotWidth, kShotHeight - 200), "Total");
  expect_has(text(basket, 0, kShotHeight - 290, kShotWidth, kShotHeight - 200), "10.97");
  expect_has(text(basket, 60, kShotHeight - 175, kShotWidth - 60, kShotHeight - 60), "Checkout");

  GreyImage pay_with = shot("paywith");
  ASSERT_FALSE(pay_with.empty());
  std::string menu = text(pay_with, 0, 100, kShotWidth, 226 + 3 * 140);
  for (const char* want : {"Pay with", "Bitcoin / Lightning", "Card (Visa, Mastercard, more)", "Cancel"}) {
    expect_has(menu, want);
  }

  GreyImage consent = shot("consent");
  ASSERT_FALSE(consent.empty());
  std::string page = text(consent, 0, 100, kShotWidth, 800);
  for (const char* want : {"Confirm", "Total", "10.97", "right of withdrawal", "Sold by Velloran",
                           "Terms: velloran.example/terms"}) {
    expect_has(page, want);
  }
  // Each button read inside its frame (the frames' edges read as letters).
  expect_has(text(consent, 70, kShotHeight - 220, kShotWidth / 2 - 30, kShotHeight - 125), "Cancel");
  // The recogniser reads the lone capital I as "|".
  expect_has(text(consent, kShotWidth / 2 + 30, kShotHeight - 220, kShotWidth - 70, kShotHeight - 125), "agree");
}
