// The store catalogue. See store_catalog.h.
//
// The file is read in one piece and parsed by RapidJSON's iterative parser
// (any depth of nesting is safe); every member's type is checked before it
// is read. Items go straight into the fixed table; the sort orders an index
// list and then moves each record once.
#include "store/store_catalog.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/file_handle.h"
#include "platform/paths.h"

namespace {

StoreCatalog g_catalog;
StoreView g_view;
char g_query[kStoreQuerySize];

const rapidjson::Value* member(const rapidjson::Value& v, const char* name) {
  return v.IsObject() && v.HasMember(name) ? &v[name] : nullptr;
}

// A string member cut byte-wise into field (zero-filled beforehand); a
// member of another type leaves it empty.
template <size_t N>
void copy_member(const rapidjson::Value& item, const char* name, char (&field)[N]) {
  const rapidjson::Value* v = member(item, name);
  if (!v || !v->IsString()) return;
  std::memcpy(field, v->GetString(), std::min<size_t>(v->GetStringLength(), N - 1));
}

unsigned char folded(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

}  // namespace

StoreCatalog& store_catalog() { return g_catalog; }
StoreView& store_view() { return g_view; }
char* store_query() { return g_query; }

bool store_item_less_than(const StoreItem& a, const StoreItem& b) {
  size_t la = strnlen(a.title, sizeof a.title), lb = strnlen(b.title, sizeof b.title);
  for (size_t i = 0; i < la && i < lb; i++) {
    unsigned char ca = folded(static_cast<unsigned char>(a.title[i]));
    unsigned char cb = folded(static_cast<unsigned char>(b.title[i]));
    if (ca != cb) return ca < cb;
  }
  return la < lb;
}

bool store_catalog_load_bytes(const char* bytes, size_t length) {
  rapidjson::Document doc;
  doc.Parse<rapidjson::kParseIterativeFlag>(bytes, length);
  if (doc.HasParseError() || !doc.IsObject()) return false;
  const rapidjson::Value* skus = member(doc, "skus");
  if (!skus || !skus->IsObject()) return false;
  StoreCatalog& c = g_catalog;
  c.count = 0;
  std::unordered_set<std::string_view> seen;
  seen.reserve(kStoreItemsMax);
  for (const auto& entry : skus->GetObject()) {
    const rapidjson::Value& item = entry.value;
    if (!item.IsObject()) continue;
    const rapidjson::Value* format = member(item, "format");
    if (!format || !format->IsString() || std::string_view(format->GetString(), format->GetStringLength()) != "ebook") {
      continue;
    }
    const rapidjson::Value* warehouse = member(item, "warehouse");
    if (warehouse && !warehouse->IsNull()) continue;
    const rapidjson::Value* sku = member(item, "sku");
    if (!sku || !sku->IsString()) continue;
    std::string_view code(sku->GetString(), sku->GetStringLength());
    // A code that would be cut, or that holds a NUL, could name another item
    // in a request: such items are left out.
    if (code.empty() || code.size() >= sizeof(StoreItem::sku) || code.find('\0') != std::string_view::npos) continue;
    if (seen.count(code)) continue;
    // The currency is shown beside the price and sent back as the one
    // accepted: cut short it would name another ("USDT" as "USD").
    const rapidjson::Value* currency = member(item, "currency");
    if (currency && currency->IsString() &&
        (currency->GetStringLength() >= sizeof(StoreItem::currency) ||
         std::strlen(currency->GetString()) != currency->GetStringLength())) {
      continue;
    }
    if (c.count >= kStoreItemsMax) break;
    StoreItem& record = c.items[c.count];
    record = StoreItem{};
    std::memcpy(record.sku, code.data(), code.size());
    copy_member(item, "title", record.title);
    copy_member(item, "author", record.author);
    copy_member(item, "lang", record.lang);
    copy_member(item, "img", record.img);
    copy_member(item, "currency", record.currency);
    const rapidjson::Value* price = member(item, "priceCents");
    if (price && price->IsInt64()) record.price_cents = price->GetInt64();
    seen.insert(std::string_view(record.sku, code.size()));
    c.count++;
  }
  // Sort indexes (stable, so equal titles keep their order), then move each
  // record into place through one copy of the table.
  std::vector<uint16_t> order(c.count);
  for (uint64_t i = 0; i < c.count; i++) order[i] = static_cast<uint16_t>(i);
  std::stable_sort(order.begin(), order.end(),
                   [&](uint16_t a, uint16_t b) { return store_item_less_than(c.items[a], c.items[b]); });
  std::unique_ptr<StoreItem[]> sorted(new (std::nothrow) StoreItem[c.count ? c.count : 1]);
  if (sorted) {
    for (uint64_t i = 0; i < c.count; i++) sorted[i] = c.items[order[i]];
    std::copy(sorted.get(), sorted.get() + c.count, c.items);
  }
  return c.count > 0;
}

bool store_catalog_load() {
  size_t length = 0;
  std::unique_ptr<char[]> bytes = store_read_file(kStoreCatalogPath, kStoreCatalogReadMax, &length);
  if (!bytes) return false;
  return store_catalog_load_bytes(bytes.get(), length);
}

void store_search_filter() {
  StoreView& v = g_view;
  v.count = 0;
  const StoreCatalog& c = g_catalog;
  for (uint64_t i = 0; i < c.count; i++) {
    const StoreItem& item = c.items[i];
    // The fields are zero-filled and cut below their size: always NUL-terminated.
    if (g_query[0] && !str_casestr(item.title, g_query) && !str_casestr(item.author, g_query)) continue;
    v.indexes[v.count++] = static_cast<uint16_t>(i);
  }
}

std::string_view store_price_text(int64_t cents, const char* currency, char* out) {
  // Only the two codes with a sign of their own get it; every other code is
  // written out, so what is shown is what the checkout charges.
  std::string_view code = currency ? currency : "";
  const char* symbol = code == "USD" ? "$" : code.empty() || code == "EUR" ? "\xe2\x82\xac" : "";
  const char* space = symbol[0] ? "" : " ";
  if (symbol[0]) code = {};
  uint64_t magnitude = cents < 0 ? 0 - static_cast<uint64_t>(cents) : static_cast<uint64_t>(cents);
  int n = std::snprintf(out, kStorePriceTextSize, "%s%s%" PRIu64 ".%02" PRIu64 "%s%.*s", cents < 0 ? "-" : "",
                        symbol, magnitude / 100, magnitude % 100, space, static_cast<int>(code.size()), code.data());
  if (n < 0 || static_cast<size_t>(n) >= kStorePriceTextSize) {
    out[0] = 0;
    return {};
  }
  return std::string_view(out, static_cast<size_t>(n));
}

std::string_view store_total_text(char* out, size_t capacity, std::string_view price) {
  int n = std::snprintf(out, capacity, "Total %.*s", static_cast<int>(price.size()), price.data());
  if (n < 0 || static_cast<size_t>(n) >= capacity) {
    if (capacity) out[0] = 0;
    return {};
  }
  return std::string_view(out, static_cast<size_t>(n));
}

std::string_view store_basket_label(char* out, uint64_t count) {
  int n = std::snprintf(out, kStoreBasketLabelSize, "Basket (%" PRIu64 ")", count);
  return std::string_view(out, n > 0 ? static_cast<size_t>(n) : 0);
}

std::string_view store_read_first_line(const char* path, size_t max_bytes, char* buffer) {
  FILE* f = fs_fopen(path, "rb");
  if (!f) return {};
  FileHandle holder(f);
  std::string_view line(buffer, std::fread(buffer, 1, max_bytes, f));
  line = line.substr(0, line.find('\n'));
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

std::unique_ptr<char[]> store_read_file(const char* path, size_t max_bytes, size_t* length) {
  *length = 0;
  FILE* f = fs_fopen(path, "rb");
  if (!f) return nullptr;
  FileHandle holder(f);
  std::unique_ptr<char[]> bytes(new (std::nothrow) char[max_bytes ? max_bytes : 1]);
  if (!bytes) return nullptr;
  *length = std::fread(bytes.get(), 1, max_bytes, f);
  return bytes;
}
