// The store's home and catalogue screens on the test platform, with the
// recording shell hook answering as the store script would: the catalogue
// fetched once per run, the search typed on the keyboard, pages, the
// covers request byte for byte and the covers arriving at the next redraw,
// the basket, the ways out, and "Download from a link".
#include "store/home.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "display/framebuffer.h"
#include "display/text.h"
#include "platform/text.h"
#include "platform/wyhash.h"
#include "reader/open.h"
#include "store/basket.h"
#include "store/browse.h"
#include "store/store_catalog.h"
#include "store/store_script.h"
#include "store/store_session.h"
#include "support/read_file.h"
#include "support/screen_test.h"
#include "ui/app_state.h"

namespace fs = std::filesystem;

namespace {

const std::string kStoreFixtures = std::string(FOLIVEX_TEST_DIR) + "/fixtures/store/";
const std::string kScript = "sh /mnt/us/fv/bin/fv-store.sh";

std::string hash_of(const std::string& img) {
  char hex[17];
  std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(wyhash(img.data(), img.size(), 0)));
  return hex;
}

class StoreScreens : public StoreSession {
 protected:
  void SetUp() override {
    StoreSession::SetUp();
    store_basket_clear();
    store_query()[0] = 0;
    store_catalog_load_bytes("{\"skus\":{}}", 11);  // an empty table
    store_catalog().loaded_this_run = false;
    app_state().screen = kScreenStore;
  }
  void TearDown() override {
    store_basket_clear();
    store_query()[0] = 0;
    app_state().screen = kScreenHome;
    StoreSession::TearDown();
  }
  // A catalogue file of the fixtures in the state folder, seconds old by
  // the program's clock.
  void catalog_file(const char* fixture, int64_t age_s = 0) {
    std::string path = data.host(kStoreCatalogPath);
    fs::copy_file(kStoreFixtures + fixture, path, fs::copy_options::overwrite_existing);
    struct timeval times[2] = {};
    times[0].tv_sec = static_cast<time_t>(time_now() - age_s);
    times[1] = times[0];
    utimes(path.c_str(), times);
  }
  int catalog_commands() {
    int n = 0;
    for (const std::string& c : fake_shell_commands()) n += c == kScript + " catalog >/dev/null 2>&1";
    return n;
  }
};

}  // namespace

TEST(StoreHomeHits, Bands) {
  const int h = 1448;
  struct Case {
    int x, y;
    bool basket;
    StoreHomeHit hit;
  } cases[] = {
      {500, 40, false, kStoreHomeQuick},     {500, 87, false, kStoreHomeQuick},  {100, 168, false, kStoreHomeLeave},
      {62, 168, true, kStoreHomeLeave},      {500, 168, false, kStoreHomeNone},  {500, 250, false, kStoreHomeSearch},
      {500, 389, false, kStoreHomeSearch},   {500, 400, false, kStoreHomeNone},  {500, 410, false, kStoreHomeBrowse},
      {500, 541, false, kStoreHomeBrowse},   {500, 542, false, kStoreHomeFree},  {500, 700, false, kStoreHomeLink},
      {500, 935, false, kStoreHomeOrders},   {500, 935, true, kStoreHomeBasket}, {500, 1009, true, kStoreHomeBasket},
      {500, 950, false, kStoreHomeNone},
      {500, 1010, true, kStoreHomeNone},     {500, h - 121, false, kStoreHomeNone}, {500, h - 120, true, kStoreHomeNone},
  };
  for (const Case& c : cases) EXPECT_EQ(store_home_hit(c.x, c.y, h, c.basket), c.hit) << c.x << "," << c.y;
}

TEST(StoreBrowseHits, RowsPagesAndBands) {
  EXPECT_EQ(store_catalog_rows_per_page(1448), 4);
  EXPECT_EQ(store_catalog_rows_per_page(1072), 2);
  EXPECT_EQ(store_catalog_rows_per_page(500), 1);
  const int w = 1072, h = 1448;
  struct Case {
    int x, y;
    uint64_t page, count;
    BrowseHitKind kind;
    uint64_t index;
  } cases[] = {
      {100, 168, 0, 9, kBrowseLeave, 0},      {1000, 168, 0, 9, kBrowseSearch, 0},
      {500, 168, 0, 9, kBrowseRedraw, 0},     {500, 50, 0, 9, kBrowseRedraw, 0},
      {1000, 250, 0, 9, kBrowseBasket, 0},    {500, 250, 0, 9, kBrowseNone, 0},  // above the first row
      {500, 320, 0, 9, kBrowseItem, 0},       {500, 551, 0, 9, kBrowseItem, 0},
      {500, 552, 0, 9, kBrowseItem, 1},       {500, 1200, 0, 9, kBrowseItem, 3},
      {500, 1250, 0, 9, kBrowseNone, 0},
      {500, 400, 2, 9, kBrowseItem, 8},       {500, 700, 2, 9, kBrowseNone, 0},  // below the last item
      {100, 1400, 1, 9, kBrowsePrevPage, 0},  {900, 1400, 1, 9, kBrowseNextPage, 0},
  };
  for (const Case& c : cases) {
    BrowseHit hit = store_browse_hit(c.x, c.y, w, h, c.page, c.count);
    EXPECT_EQ(hit.kind, c.kind) << c.x << "," << c.y;
    if (c.kind == kBrowseItem) EXPECT_EQ(hit.view_index, c.index) << c.x << "," << c.y;
  }
  EXPECT_EQ(store_item_hit(100, false), kItemBack);
  EXPECT_EQ(store_item_hit(720, false), kItemBuy);
  EXPECT_EQ(store_item_hit(859, false), kItemBuy);
  EXPECT_EQ(store_item_hit(860, false), kItemAdd);
  EXPECT_EQ(store_item_hit(999, true), kItemNone);
  EXPECT_EQ(store_item_hit(1000, false), kItemNone);
}

// 43200 s old loads as it is; a second older is fetched first; a file with
// no item is fetched once, and the run does not ask again.
TEST_F(StoreScreens, CatalogueFetchedOncePerRun) {
  struct Case {
    const char* fixture;
    int64_t age_s;
    int fetches;
  } cases[] = {{"catalog-nine.json", 43200, 0}, {"catalog-nine.json", 43201, 1}, {"catalog-array.json", 0, 1}};
  for (const Case& c : cases) {
    fake_shell_reset();
    catalog_file(c.fixture, c.age_s);
    store_catalog().loaded_this_run = false;
    store_catalog_ensure_loaded();
    store_catalog_ensure_loaded();
    EXPECT_EQ(catalog_commands(), c.fetches) << c.fixture << " " << c.age_s;
    EXPECT_TRUE(store_catalog().loaded_this_run);
  }
}

// Home, the search typed in capitals, the list of nine; the covers of the
// first page asked for in one command (the store's origin before a path,
// an item without an image never asked), which arrive at the next 1.5 s
// redraw; the pages; back to the home, and from it to the library.
TEST_F(StoreScreens, SearchCoversPagesAndBack) {
  catalog_file("catalog-nine.json");
  std::string alice = "/covers/alice.jpg", law = "https://velloran.example/covers/law.jpg",
              quoted = "/covers/it's.jpg";
  std::string covers = "/mnt/us/fv/state/covers/s";
  fake_shell_answer({" covers ", 0,
                     {{covers + hash_of(alice) + ".img", read_file(kStoreFixtures + "alice-cover.jpg")},
                      {covers + hash_of(law) + ".img", read_file(kStoreFixtures + "law-cover.jpg")},
                      {covers + hash_of(quoted) + ".img", read_file(kStoreFixtures + "broken.img")}}});
  tap(500, 300);      // the search box
  type("PRIDE");
  pause(1600);        // one timed redraw shows the covers that arrived
  tap(900, 1400);     // page 2
  tap(900, 1400);     // page 3
  tap(900, 1400);     // stays on 3
  back();             // the home
  tap(100, 168);      // the library
  store_home_screen();
  EXPECT_EQ(app_state().screen, kScreenHome);
  EXPECT_STREQ(store_query(), "PRIDE");
  EXPECT_EQ(store_view().count, 9u);
  std::vector<std::string> want = {
      kScript + " covers " + hash_of(alice) + " 'https://velloran.example/covers/alice.jpg' " + hash_of(law) +
          " 'https://velloran.example/covers/law.jpg' " + hash_of(quoted) +
          " 'https://velloran.example/covers/it'\\''s.jpg' >/dev/null 2>&1 &",
  };
  std::vector<std::string> commands = fake_shell_commands();
  ASSERT_GE(commands.size(), 1u);
  EXPECT_EQ(commands[0], want[0]);
  // Page 2 and 3 ask for their own covers (the same addresses by design of
  // the fixture), never for the items without an image.
  for (const std::string& c : commands) EXPECT_EQ(c.find(" '' "), std::string::npos) << c;
  for (const std::string& img : {alice, law}) {
    std::string g = data.host(covers + hash_of(img) + "-148x204.g");
    ASSERT_TRUE(fs::exists(g)) << img;
    EXPECT_EQ(fs::file_size(g), 30192u) << img;
  }
  EXPECT_FALSE(fs::exists(data.host(covers + hash_of(quoted) + "-148x204.g")));  // undecodable: placeholder
  EXPECT_EQ(platform_test_remaining(), 0);
}

// The last of three pages holds one row and the pager reads "3 of 3".
TEST_F(StoreScreens, LastPageOfNine) {
  catalog_file("catalog-nine.json");
  store_catalog_load();
  store_catalog().loaded_this_run = true;
  tap(900, 1400);
  tap(900, 1400);
  back();
  store_catalog_screen();
  char pager[kPagerTextSize];
  EXPECT_STREQ(text_pager(pager, sizeof pager, 3, 3), "\xe2\x80\xb9    3 of 3    \xe2\x80\xba");
  std::string bottom = frame_text(kH - 110, kH);
  EXPECT_TRUE(std::regex_search(bottom, std::regex("3 ?of ?3"))) << bottom;
  expect_has(frame_text(332, 332 + 232), "Part 9");
  EXPECT_EQ(frame_text(564, 564 + 232).find("Part"), std::string::npos);
  expect_has(frame_text(226, 320, 0, kW / 2), "9 ebooks");
}

// The page keys turn the list's pages as the pager does, and stop at its ends.
TEST_F(StoreScreens, PageKeysTurnTheList) {
  catalog_file("catalog-nine.json");
  store_catalog_load();
  store_catalog().loaded_this_run = true;
  for (uint32_t k : {kKeyNextPage, kKeyNextPage, kKeyNextPage, kKeyPreviousPage}) {
    pause(100);
    platform_test_script(script_time(), kInputKey, k, 0);
  }
  back();
  store_catalog_screen();
  std::string bottom = frame_text(kH - 110, kH);
  EXPECT_TRUE(std::regex_search(bottom, std::regex("2 ?of ?3"))) << bottom;
  EXPECT_EQ(app_state().screen, kScreenStore);
  EXPECT_EQ(platform_test_remaining(), 0);
}

// "Add to basket" twice gives one entry; the list then shows "Basket (1)".
// A search that finds nothing says so, with 0 and the query in the count.
TEST_F(StoreScreens, BasketOnceAndNoMatch) {
  catalog_file("catalog-nine.json");
  store_catalog_load();
  store_catalog().loaded_this_run = true;
  for (int i = 0; i < 2; i++) {
    tap(500, 400);  // the first item
    tap(500, 900);  // Add to basket
    tap(500, 700);  // ends the toast's wait
  }
  back();
  store_catalog_screen();
  EXPECT_EQ(store_basket().count, 1u);
  expect_has(frame_text(226, 320, kW / 2, kW), "Basket (1)");

  std::strcpy(store_query(), "zzz");
  back();
  store_catalog_screen();
  EXPECT_TRUE(std::regex_search(frame_text(226, 320, 0, kW / 2), std::regex("[0O] ebooks")));
  expect_has(frame_text(226, 320, 0, kW / 2), "\"zzz\"");
  expect_has(frame_text(380, 600), "No books match your search.");
  EXPECT_EQ(platform_test_remaining(), 0);
}

// The link's exact command ('\'' for a quote); no answer file (the desktop)
// says nothing; an answer of a lone line feed is a failure; a link too long
// to pass whole fails without running; a real path opens the book.
TEST_F(StoreScreens, DownloadFromALink) {
  store_link_download("https://it's.example/b.epub");
  EXPECT_EQ(fake_shell_commands(),
            std::vector<std::string>{kScript + " get 'https://it'\\''s.example/b.epub' >/tmp/fv-dl.path 2>/dev/null"});

  fake_shell_reset();
  data.write(kStorePathFile, "/mnt/us/documents/stale.epub\n");
  fake_shell_answer({" get ", 0, {{kStorePathFile, "\n"}}});
  store_link_download("https://velloran.example/b.epub");
  expect_has(frame_text(kH - 400, kH), "Download failed. Check the link and Wi-Fi.");

  fake_shell_reset();
  store_link_download(("https://velloran.example/" + std::string(1990, 'x')).c_str());
  EXPECT_TRUE(fake_shell_commands().empty());
  expect_has(frame_text(kH - 400, kH), "Download failed. Check the link and Wi-Fi.");

  fake_shell_reset();
  fs::copy_file(reader_fixture_book("the-law.epub"), data.host("/mnt/us/documents/The Law.epub"));
  fake_shell_answer({" get ", 0, {{kStorePathFile, "/mnt/us/documents/The Law.epub  \r\n"}}});
  store_link_download("https://velloran.example/law.epub");
  EXPECT_EQ(reader_state().book_open, 1);
  EXPECT_EQ(app_state().screen, kScreenReader);
  EXPECT_TRUE(library_has("The Law.epub"));
}

// From the home: a link of 9 bytes does nothing, one of 10 is fetched.
TEST_F(StoreScreens, LinkTypedOnTheHome) {
  tap(500, 700);  // Download from a link
  type("x");      // "https://x"
  tap(500, 700);
  type("xy");     // "https://xy"
  tap(100, 168);  // the library
  store_home_screen();
  EXPECT_EQ(fake_shell_commands(),
            std::vector<std::string>{kScript + " get 'https://xy' >/tmp/fv-dl.path 2>/dev/null"});
  EXPECT_EQ(platform_test_remaining(), 0);
}

// A long price in the catalogue list: the title on its line is fitted to
// the room the price leaves, so the two never meet.
TEST_F(StoreScreens, ALongPriceKeepsTheTitleClear) {
  const char kCatalog[] =
      R"({"skus":{"a":{"sku":"A1","format":"ebook","title":"A title long enough to run under any price at all",)"
      R"("author":"Some Author","priceCents":922337203685477580,"currency":"USD"}}})";
  ASSERT_TRUE(store_catalog_load_bytes(kCatalog, sizeof kCatalog - 1));
  store_search_filter();
  store_browse_draw_page(0);
  char price[kStorePriceTextSize];
  store_price_text(922337203685477580, "USD", price);
  int price_x = static_cast<int>(kW - 48 - text_width(price, kStyleUiSemibold, 50));
  // The title's line (baseline 60 below the row's top): ink of the price, none just left of it.
  const Framebuffer& fb = fb_state();
  auto ink = [&](int x0, int x1) {
    for (int y = kBrowseListTop + 10; y < kBrowseListTop + 72; y++)
      for (int x = x0; x < x1; x++)
        if (fb.pixels[y * fb.width + x] < 128) return true;
    return false;
  };
  EXPECT_TRUE(ink(price_x, price_x + 30));
  EXPECT_FALSE(ink(price_x - 20, price_x - 1));
  expect_has(frame_text(kBrowseListTop, kBrowseListTop + 80), "A title long");
}
