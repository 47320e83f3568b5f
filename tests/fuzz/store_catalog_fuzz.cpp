// The store catalogue from any bytes: at most 1200 records, every sku
// non-empty, NUL-terminated and unique, every text field NUL-terminated,
// the table in title order; the search and the price texts over it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>

#include "store/store_catalog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  store_catalog_load_bytes(reinterpret_cast<const char*>(data), size);
  const StoreCatalog& c = store_catalog();
  if (c.count > kStoreItemsMax) __builtin_trap();
  std::set<std::string> skus;
  for (uint64_t i = 0; i < c.count; i++) {
    const StoreItem& item = c.items[i];
    if (!memchr(item.sku, 0, sizeof item.sku) || !memchr(item.title, 0, sizeof item.title) ||
        !memchr(item.author, 0, sizeof item.author) || !memchr(item.img, 0, sizeof item.img) ||
        !memchr(item.currency, 0, sizeof item.currency) || !memchr(item.lang, 0, sizeof item.lang)) {
      __builtin_trap();
    }
    if (!item.sku[0] || !skus.insert(item.sku).second) __builtin_trap();
    if (i > 0 && store_item_less_than(item, c.items[i - 1])) __builtin_trap();
    char price[kStorePriceTextSize];
    store_price_text(item.price_cents, item.currency, price);
  }
  // A query made of the input's first bytes.
  size_t n = size < kStoreQuerySize - 1 ? size : kStoreQuerySize - 1;
  std::memcpy(store_query(), data, n);
  store_query()[n] = 0;
  store_search_filter();
  if (store_view().count > c.count) __builtin_trap();
  for (uint64_t i = 0; i < store_view().count; i++) {
    if (store_view().indexes[i] >= c.count) __builtin_trap();
  }
  return 0;
}
