// The store catalogue: the file's rules one item each, 1500 items, files
// that must not load (and keep the earlier table), the title order, the
// search and the price texts (fixtures: tests/fixtures/store/).
#include "store/store_catalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/read_file.h"

namespace {

const std::string kStore = std::string(FOLIVEX_TEST_DIR) + "/fixtures/store/";

bool load(const char* fixture) {
  std::string bytes = read_file(kStore + fixture);
  return store_catalog_load_bytes(bytes.data(), bytes.size());
}

std::vector<std::string> skus() {
  std::vector<std::string> out;
  for (uint64_t i = 0; i < store_catalog().count; i++) out.emplace_back(store_catalog().items[i].sku);
  return out;
}

StoreItem titled(const char* title) {
  StoreItem item{};
  std::strncpy(item.title, title, sizeof item.title - 1);
  return item;
}

}  // namespace

// One item per rule: a second A1, a 64-byte sku, other formats and
// warehouses are left out; prices only from integers; then title order,
// equal titles in document order.
TEST(StoreCatalog, RulesOfTheFile) {
  ASSERT_TRUE(load("catalog-rules.json"));
  EXPECT_EQ(skus(), (std::vector<std::string>{"C1", std::string(63, 'B'), "C2", "F2", "F1", "E1", "F3", "A1"}));
  const StoreCatalog& c = store_catalog();
  struct Price {
    uint64_t at;
    const char* text;
  } prices[] = {{7, "\xe2\x82\xac" "4.99"}, {1, "$12.00"}, {0, "\xe2\x82\xac" "0.05"}, {4, "\xe2\x82\xac" "0.00"},
                {2, "0.00 usd"},           {3, "\xe2\x82\xac" "0.00"},             {6, "\xe2\x82\xac" "0.00"}};
  for (const Price& p : prices) {
    char text[kStorePriceTextSize];
    EXPECT_EQ(store_price_text(c.items[p.at].price_cents, c.items[p.at].currency, text), p.text) << c.items[p.at].sku;
  }
  EXPECT_STREQ(c.items[2].currency, "usd");  // lower case: another code, written out as sent
  EXPECT_STREQ(c.items[7].title, "Zebra");
  EXPECT_STREQ(c.items[7].lang, "en");
}

// A price is shown in the currency it is charged in: the signs only for
// exactly "USD" and "EUR" (and none named, which older catalogues send);
// every other code is written after the amount as the store sent it.
TEST(StoreCatalog, PriceTotalAndBasketTexts) {
  char text[kStorePriceTextSize];
  struct Case {
    int64_t cents;
    const char* currency;
    const char* want;
  } cases[] = {
      {1200, "USD", "$12.00"},
      {499, "EUR", "\xe2\x82\xac" "4.99"},
      {5, "", "\xe2\x82\xac" "0.05"},
      {5, nullptr, "\xe2\x82\xac" "0.05"},
      {1200, "GBP", "12.00 GBP"},
      {1200, "usd", "12.00 usd"},
      {1200, "EURO", "12.00 EURO"},
      {1200, "USD ", "12.00 USD "},
      {-499, "EUR", "-\xe2\x82\xac" "4.99"},
      {-499, "GBP", "-4.99 GBP"},
      {INT64_MIN, "USD", "-$92233720368547758.08"},
      {INT64_MAX, "", "\xe2\x82\xac" "92233720368547758.07"},
      {INT64_MIN, "ABCDEFG", "-92233720368547758.08 ABCDEFG"},  // the longest code kept still fits
  };
  for (const Case& c : cases)
    EXPECT_EQ(store_price_text(c.cents, c.currency, text), c.want) << (c.currency ? c.currency : "(none)");
  char total[64];
  EXPECT_EQ(store_total_text(total, sizeof total, "$12.00"), "Total $12.00");
  EXPECT_EQ(store_total_text(total, 8, "$12.00"), "");
  char basket[kStoreBasketLabelSize];
  EXPECT_EQ(store_basket_label(basket, 0), "Basket (0)");
  EXPECT_EQ(store_basket_label(basket, 30), "Basket (30)");
}

// A currency is kept whole or the item is left out: cut short it would
// name another one ("USDT" as "USD") in the price and in the request.
TEST(StoreCatalog, CurrencyCodesAreNeverCut) {
  const char json[] =
      R"({"skus":{"a":{"sku":"A","format":"ebook","title":"A","currency":"EURO"},)"
      R"("b":{"sku":"B","format":"ebook","title":"B","currency":"ABCDEFG"},)"
      R"("c":{"sku":"C","format":"ebook","title":"C","currency":"ABCDEFGH"},)"
      R"("d":{"sku":"D","format":"ebook","title":"D","currency":"US\u0000D"},)"
      R"("e":{"sku":"E","format":"ebook","title":"E","currency":7},)"
      R"("f":{"sku":"F","format":"ebook","title":"F"}}})";
  ASSERT_TRUE(store_catalog_load_bytes(json, sizeof json - 1));
  EXPECT_EQ(skus(), (std::vector<std::string>{"A", "B", "E", "F"}));
  EXPECT_STREQ(store_catalog().items[0].currency, "EURO");
  EXPECT_STREQ(store_catalog().items[1].currency, "ABCDEFG");
  EXPECT_STREQ(store_catalog().items[2].currency, "");  // not a string: none, the euro
}

// 1500 items: the first 1200 in document order, then sorted; a title of
// 250 bytes keeps its first 199, even inside a character.
TEST(StoreCatalog, TwelveHundredOfFifteenHundred) {
  ASSERT_TRUE(load("catalog-1500.json"));
  const StoreCatalog& c = store_catalog();
  ASSERT_EQ(c.count, kStoreItemsMax);
  std::vector<std::string> got = skus();
  std::sort(got.begin(), got.end());
  for (int i = 0; i < 1200; i++) {
    char want[16];
    std::snprintf(want, sizeof want, "SKU-%05d", i);
    ASSERT_EQ(got[i], want);
  }
  for (uint64_t i = 1; i < c.count; i++) EXPECT_FALSE(store_item_less_than(c.items[i], c.items[i - 1])) << i;
  bool long_title = false;
  for (uint64_t i = 0; i < c.count; i++) {
    if (std::strcmp(c.items[i].sku, "SKU-00007") == 0) {
      EXPECT_EQ(std::strlen(c.items[i].title), 199u);
      long_title = true;
    }
  }
  EXPECT_TRUE(long_title);
}

// Files that must not load keep the table as it was; odd but readable ones
// load what they hold.
TEST(StoreCatalog, BadFilesKeepTheEarlierTable) {
  ASSERT_TRUE(load("catalog-rules.json"));
  for (const char* bad : {"catalog-not-json.json", "catalog-array.json", "missing.json"}) {
    EXPECT_FALSE(load(bad)) << bad;
    EXPECT_EQ(store_catalog().count, 8u) << bad;
  }
  EXPECT_FALSE(store_catalog_load_bytes("", 0));
  EXPECT_FALSE(store_catalog_load_bytes("[]", 2));
  EXPECT_EQ(store_catalog().count, 8u);
  ASSERT_TRUE(load("catalog-deep.json"));  // 100000 levels deep beside one item
  EXPECT_EQ(skus(), std::vector<std::string>{"B1"});
  ASSERT_TRUE(load("catalog-duplicate-names.json"));
  EXPECT_EQ(skus(), std::vector<std::string>{"X1"});
  EXPECT_STREQ(store_catalog().items[0].title, "First title");
  ASSERT_TRUE(load("catalog-invalid-utf8.json"));
  EXPECT_STREQ(store_catalog().items[0].title, "Bad \xff\xfe bytes");
  // A file whose items all fail a rule empties the table.
  EXPECT_FALSE(store_catalog_load_bytes("{\"skus\":{}}", 11));
  EXPECT_EQ(store_catalog().count, 0u);
}

TEST(StoreCatalog, TitleOrder) {
  struct Case {
    const char* a;
    const char* b;
    bool less;
  } cases[] = {
      {"apple", "Apple pie", true}, {"Apple pie", "apple", false}, {"apple", "Zebra", true},
      {"Zebra", "apple", false},    {"Same", "same", false},       {"same", "Same", false},
      {"a", "\xc3\xa4", true},      {"", "a", true},               {"b", "aa", false},
  };
  for (const Case& c : cases) EXPECT_EQ(store_item_less_than(titled(c.a), titled(c.b)), c.less) << c.a << " " << c.b;
}

TEST(StoreCatalog, SearchTitlesAndAuthors) {
  ASSERT_TRUE(load("catalog-rules.json"));
  struct Case {
    const char* query;
    uint64_t count;
  } cases[] = {{"", 8}, {"APPLE", 3}, {"BAKER", 2}, {"z. WRITER", 1}, {"nothing like it", 0}, {"o", 6}};
  for (const Case& c : cases) {
    std::strcpy(store_query(), c.query);
    store_search_filter();
    EXPECT_EQ(store_view().count, c.count) << c.query;
  }
  std::strcpy(store_query(), "GROWER");
  store_search_filter();
  ASSERT_EQ(store_view().count, 1u);
  EXPECT_STREQ(store_catalog().items[store_view().indexes[0]].author, "Grower");
  store_query()[0] = 0;
}

// A sku holding a NUL byte would read as a shorter code (another item's) in
// a request: such items are left out, the plain one stays once.
TEST(StoreCatalog, SkuHoldingNulLeftOut) {
  const char kNul[] =
      R"({"skus":{"a":{"sku":"A\u0000B","format":"ebook","title":"Nul inside"},)"
      R"("b":{"sku":"A","format":"ebook","title":"Plain"},)"
      R"("c":{"sku":"C\u0000","format":"ebook","title":"Nul at the end"},)"
      R"("d":{"sku":"\u0000","format":"ebook","title":"Only a NUL"}}})";
  ASSERT_TRUE(store_catalog_load_bytes(kNul, sizeof kNul - 1));
  EXPECT_EQ(skus(), std::vector<std::string>{"A"});
  EXPECT_STREQ(store_catalog().items[0].title, "Plain");
}
