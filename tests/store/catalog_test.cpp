// The free-title catalogue: parsing "catalog.tsv", the built-in list, title
// counts, size texts and the menu of at most 20 rows.
#include "store/catalog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/platform.h"
#include "store/hosts.h"
#include "support/temp_data_folder.h"
#include "ui/widget_session.h"

namespace {

const std::string kUrl = "https://aleph.gutenberg.org/cache/epub/84/pg84-images.epub";

std::string line(const std::string& title, const std::string& size = "1000", const std::string& url = kUrl,
                 const std::string& kind = "book", const std::string& format = "epub") {
  return "gutenberg\t" + kind + "\t" + title + "\tAn Author\t" + format + "\t" + size + "\t" + url;
}

uint64_t parse(const std::string& text) { return catalog_parse(text.data(), text.size()); }

}  // namespace

TEST(CatalogParse, LinesAreKeptOrDroppedByTheirFields) {
  struct Case {
    std::string text;
    uint64_t rows;
  } cases[] = {
      {line("A"), 1},
      {line(std::string(200, 't')), 1},
      {line(std::string(201, 't')), 0},                                       // title too long
      {line(""), 0},                                                          // empty title
      {line("A", "1000", "https://aleph.gutenberg.org/" + std::string(972, 'p')), 1},  // 1000 bytes
      {line("A", "1000", "https://aleph.gutenberg.org/" + std::string(973, 'p')), 0},  // 1001 bytes
      {line("A", "1000", "https://example.org/x.epub"), 0},                  // host not allowed
      {line("A", "1000", "http://aleph.gutenberg.org/x.epub"), 0},           // not https
      {line("A", "12kb"), 0},
      {line("A", ""), 0},
      {line("A", "1__000"), 0},
      {line("A", "_1000"), 0},
      {line("A", "1000_"), 0},
      {line("A", "9223372036854775808"), 0},                                 // past i64
      {"gutenberg\tbook\tA\tAn Author\tepub\t1000", 0},                       // six fields
      {"gutenberg\tbook\tA\tAn Author\tepub", 0},
      {line("A") + "\textra\tmore", 1},                                      // eight fields: seven used
      {"# " + line("A"), 0},
      {"\n\r\n\r" + line("A") + "\r\n" + line("B") + "\r" + line("C") + "\n", 3},
  };
  for (const Case& c : cases) EXPECT_EQ(parse(c.text), c.rows) << c.text.substr(0, 120);
  ASSERT_EQ(parse(line("A") + "\textra\tmore"), 1u);
  EXPECT_EQ(catalog_row(0).url, kUrl);
  EXPECT_EQ(catalog_row(0).author, "An Author");
}

TEST(CatalogParse, SizesWithSignsAndUnderscores) {
  struct Case {
    const char* text;
    bool ok;
    int64_t value;
  } cases[] = {
      {"1_000", true, 1000},
      {"+42", true, 42},
      {"-1", true, -1},
      {"0", true, 0},
      {"9223372036854775807", true, INT64_MAX},
      {"-9223372036854775808", true, INT64_MIN},
      {"-9223372036854775809", false, 0},
      {"+", false, 0},
      {"-_1", false, 0},
      {"1 000", false, 0},
      {"1e3", false, 0},
  };
  for (const Case& c : cases) {
    int64_t value = 0;
    EXPECT_EQ(catalog_parse_size(c.text, &value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

TEST(CatalogParse, StopsAtThreeThousandRows) {
  std::string text;
  for (int i = 0; i < 3100; i++) text += line("Title " + std::to_string(i)) + "\n";
  EXPECT_EQ(parse(text), 3000u);
  EXPECT_EQ(catalog_row(2999).title, "Title 2999");
}

TEST(CatalogSize, DecimalUnitsRoundedToTheNearest) {
  struct Case {
    int64_t bytes;
    const char* text;
  } cases[] = {
      {792227861, "792 MB"}, {55720385, "55.7 MB"}, {1117057, "1.1 MB"}, {841330, "841 KB"},
      {0, "0 KB"},           {499, "0 KB"},         {500, "1 KB"},       {999999, "1000 KB"},
      {99950000, "100.0 MB"}, {100000000, "100 MB"}, {INT64_MAX, "9223372036855 MB"}, {-1, ""},
  };
  char out[kCatalogSizeTextSize];
  for (const Case& c : cases) EXPECT_STREQ(catalog_size_text(c.bytes, out), c.text) << c.bytes;
}

// The built-in list: four comment lines (the second the header comment)
// and nine rows of the publisher, four books and five audio titles, all on
// its media host.
TEST(CatalogLoad, BuiltInListStandsInForAMissingOrUselessFile) {
  TempDataFolder data;
  std::string_view builtin = catalog_builtin_text();
  EXPECT_EQ(builtin.substr(0, 2), "# ");
  size_t second = builtin.find('\n') + 1;
  EXPECT_EQ(builtin.substr(second, std::strlen(kCatalogHeaderComment)), kCatalogHeaderComment);
  for (const std::string& file : {std::string(), std::string("# only a comment\n\n\r\n"), line("A", "x")}) {
    if (!file.empty()) data.write(kCatalogPath, file);
    catalog_load();
    ASSERT_EQ(catalog_row_count(), 9u) << file;
    EXPECT_EQ(catalog_count_titles(kPublisherSourceKey, "book"), 4u);
    EXPECT_EQ(catalog_count_titles(kPublisherSourceKey, "audio"), 5u);
    for (uint64_t i = 0; i < catalog_row_count(); i++) {
      EXPECT_EQ(catalog_row(i).url.substr(0, 28), "https://aleph.gutenberg.org/");
      EXPECT_EQ(catalog_row(i).source, kPublisherSourceKey);
    }
  }
  data.write(kCatalogPath, line("A") + "\n" + line("B") + "\n");
  catalog_load();
  EXPECT_EQ(catalog_row_count(), 2u);
  // A file over 2 MiB is cut there: the row that straddles the cut is lost.
  std::string big;
  std::string long_url = "https://aleph.gutenberg.org/" + std::string(970, 'p');
  while (big.size() < kCatalogFileMax + 1000) big += line("Title " + std::to_string(big.size()), "1", long_url) + "\n";
  data.write(kCatalogPath, big);
  catalog_load();
  EXPECT_LT(catalog_row_count(), 3000u);
  const CatalogRow& last = catalog_row(catalog_row_count() - 1);
  EXPECT_LE(static_cast<size_t>(last.url.data() + last.url.size() - catalog_row(0).source.data()), kCatalogFileMax);
}

// The same title twice for one source and kind (an EPUB and a PDF) counts
// once; both rows stay.
TEST(CatalogCount, DistinctTitlesPerSourceAndKind) {
  std::string text = line("A") + "\n" + line("A", "5", kUrl, "book", "pdf") + "\n" + line("B") + "\n" +
                     line("A", "5", kUrl, "audio", "zip") + "\n" + "velloran\tbook\tA\t\tepub\t1\t" + kUrl + "\n";
  ASSERT_EQ(parse(text), 5u);
  EXPECT_EQ(catalog_count_titles("gutenberg", "book"), 2u);
  EXPECT_EQ(catalog_count_titles("gutenberg", "audio"), 1u);
  EXPECT_EQ(catalog_count_titles("velloran", "book"), 1u);
  EXPECT_EQ(catalog_count_titles("velloran", "audio"), 0u);
  EXPECT_EQ(catalog_count_titles("Gutenberg", "book"), 0u);  // byte for byte
}

class CatalogMenu : public WidgetSession {};

// 25 items and none hidden: the menu has the first 20, over pages of the
// list menu; hidden items are skipped and the chosen row maps back.
TEST_F(CatalogMenu, ShowsTheFirstTwentyAndMapsBack) {
  std::string texts[25];
  ListMenuItem items[25];
  for (int i = 0; i < 25; i++) {
    texts[i] = "Item " + std::to_string(i);
    items[i] = {texts[i].c_str(), texts[i].size()};
  }
  // Row 2 of the first page with items 0 and 1 hidden is item 4.
  tap(300, kListTop + 2 * kListRowHeight + 70);
  OptionalIndex out;
  uint64_t hidden[] = {0, 1};
  catalog_menu_pick(&out, "Pick", items, 25, hidden, 2);
  ASSERT_TRUE(out.present);
  EXPECT_EQ(out.index, 4u);
  // The last page of the 20 shown ends with item 19.
  int rows = list_menu_rows_per_page(screen_height());
  size_t pages = list_menu_page_count(20, rows);
  ASSERT_GT(pages, 1u);
  // Paging on past the end stays on the last page (with 25 rows shown it
  // would hold items 21 to 24, and the tap below would hit nothing).
  for (size_t p = 0; p < pages + 2; p++) tap(screen_width() - 100, screen_height() - 40);
  tap(300, kListTop + (19 % rows) * kListRowHeight + 70);
  catalog_menu_pick(&out, "Pick", items, 25, nullptr, 0);
  ASSERT_TRUE(out.present);
  EXPECT_EQ(out.index, 19u);
  tap(62, 168);  // Back
  catalog_menu_pick(&out, "Pick", items, 25, nullptr, 0);
  EXPECT_FALSE(out.present);
}
