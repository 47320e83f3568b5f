// The book store's catalogue: "/mnt/us/fv/state/store-catalog.json" (the
// store script's "catalog" answer) read into a fixed table of at most 1200
// items held in title order, the search that picks the items one list
// shows, and the texts every store screen prints (prices, totals, the
// basket label). The table changes only on a load that found the file
// usable; a failed load keeps the last good catalogue. Application thread
// only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

constexpr const char kStoreCatalogPath[] = "/mnt/us/fv/state/store-catalog.json";
constexpr uint64_t kStoreItemsMax = 1200;
constexpr size_t kStoreCatalogReadMax = 8388608;  // bytes of the file read
constexpr size_t kStoreQuerySize = 64;
constexpr size_t kStorePriceTextSize = 32;
constexpr size_t kStoreBasketLabelSize = 32;

struct StoreItem {
  int64_t price_cents;  // 0 when absent or not an integer
  char sku[64];         // non-empty, unique in the table
  char title[200];
  char author[128];
  char lang[8];
  char img[240];        // "http..." or a path on the store service
  char currency[8];     // "EUR", "USD", "GBP", ...: the code as the store sent it, never cut
};

struct StoreCatalog {
  StoreItem items[kStoreItemsMax];
  uint64_t count;
  bool loaded_this_run;  // a load was tried (the store screens' once-per-run refresh)
};

// The items of the current search, as table indexes in table order.
struct StoreView {
  uint16_t indexes[kStoreItemsMax];
  uint64_t count;
};

StoreCatalog& store_catalog();
StoreView& store_view();
// The search text (at most 63 bytes, NUL-terminated).
char* store_query();

// Load the file; true when the table holds at least one item afterwards.
// The table is kept as it was when the file cannot be read, is not JSON, or
// has no "skus" object.
bool store_catalog_load();
// The same over bytes in memory (tests and fuzzing).
bool store_catalog_load_bytes(const char* bytes, size_t length);
// Title order: ASCII letters folded, bytes unsigned, a prefix first; equal
// titles false (the sort is stable).
bool store_item_less_than(const StoreItem& a, const StoreItem& b);
// Rebuild the view from the query: every item when it is empty, else those
// whose title or author holds it (ASCII letters folded).
void store_search_filter();
// The price in the currency it is charged in: "$12.00" for exactly "USD",
// "€4.99" for "EUR" and for none (older catalogues name none), and for any
// other code the amount and the code as the store sent it ("12.00 GBP",
// "12.00 usd"); a negative price "-€4.99". Into out (kStorePriceTextSize
// bytes), empty when it does not fit.
std::string_view store_price_text(int64_t cents, const char* currency, char* out);
// "Total " and the price text, into out (capacity bytes); empty when it does
// not fit.
std::string_view store_total_text(char* out, size_t capacity, std::string_view price);
// "Basket (N)" into out (kStoreBasketLabelSize bytes).
std::string_view store_basket_label(char* out, uint64_t count);
// The first line of the small file at path (device path): at most
// max_bytes read into buffer (max_bytes + 1 bytes), cut at the first LF,
// trailing spaces, CR and LF dropped. Empty when the file is missing.
std::string_view store_read_first_line(const char* path, size_t max_bytes, char* buffer);
// At most max_bytes of the file at path (device path); null (and 0) when it
// cannot be opened or the buffer not allocated.
std::unique_ptr<char[]> store_read_file(const char* path, size_t max_bytes, size_t* length);
