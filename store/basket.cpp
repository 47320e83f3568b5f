// The basket and its identity. See basket.h.
#include "store/basket.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "app/app_state.h"
#include "app/appearance.h"
#include "app/event_code.h"
#include "display/framebuffer.h"
#include "display/text.h"
#include "platform/atomic_file.h"
#include "platform/file_handle.h"
#include "platform/paths.h"
#include "store/checkout.h"
#include "store/store_catalog.h"
#include "ui/header.h"
#include "ui/text.h"
#include "ui/text_fit.h"

namespace {

constexpr int kMargin = 48;
constexpr int kRowsTop = 226;
constexpr int kRowStep = 132;
constexpr int kTitleBaseline = 308;
constexpr int kRemoveBaseline = 306;
constexpr int kRuleY = 357;
constexpr int kRemoveLeftOf = 200;   // "Remove" answers right of W - 200
constexpr int kCheckoutBand = 190;   // taps this close to the bottom check out
constexpr size_t kTotalTextSize = 64;
constexpr size_t kRandomBytes = 16;

StoreBasket g_basket;
StoreBasketIdentity g_identity;
const char* g_random_source = "/dev/urandom";

void draw(int64_t total, bool total_ok) {
  int w = screen_width(), h = screen_height();
  app_state().refresh_mode = 4;
  display_frame_begin(0);
  ui_draw_screen_header("Basket");
  const StoreCatalog& c = store_catalog();
  for (uint64_t i = 0; i < g_basket.count; i++) {
    const StoreItem& item = c.items[g_basket.items[i]];
    int row = static_cast<int>(i) * kRowStep;
    ui_draw_text_fitted(item.title, 0, 40, kMargin, kTitleBaseline + row, w - 420);
    char price[kStorePriceTextSize];
    store_price_text(item.price_cents, item.currency, price);
    text_draw(price, kStyleUiSemibold, 40, static_cast<float>(w - 330), static_cast<float>(kTitleBaseline + row));
    text_draw("Remove", kStyleUi, 42, w - kMargin - text_width("Remove", kStyleUi, 42),
              static_cast<float>(kRemoveBaseline + row));
    fb_fill_rect(kMargin, kRuleY + row, w - 2 * kMargin, 1, 170);
  }
  if (g_basket.count == 0) {
    text_draw("Your basket is empty.", kStyleUi, 54, kMargin, 316);
  } else {
    // Always in euros, whatever the items' own currencies.
    char price[kStorePriceTextSize];
    char line[kTotalTextSize];
    if (total_ok) {
      store_total_text(line, sizeof line, store_price_text(total, "EUR", price));
      text_draw(line, kStyleUiSemibold, 64, kMargin, static_cast<float>(h - 220));
    }
    fb_rect_outline(kMargin, h - 184, w - 2 * kMargin, 130, 4);
    text_draw("Checkout", kStyleUiSemibold, 54, 88, static_cast<float>(h - 102));
  }
  appearance_apply(false);
}

// Read the store-basket file into the identity held in memory.
void read_identity_file() {
  FILE* f = fs_fopen(kStoreBasketFile, "rb");
  if (!f) return;
  FileHandle holder(f);
  char line[kBasketFileReadMax];
  size_t n = std::fread(line, 1, sizeof line, f);
  store_basket_identity_parse(std::string_view(line, n), &g_identity);
}

}  // namespace

StoreBasket& store_basket() { return g_basket; }

bool store_basket_add(uint16_t index) {
  for (uint64_t i = 0; i < g_basket.count; i++) {
    if (g_basket.items[i] == index) return true;
  }
  if (g_basket.count >= kBasketMax) return false;
  g_basket.items[g_basket.count++] = index;
  return true;
}

void store_basket_remove(uint64_t position) {
  if (position >= g_basket.count) return;
  for (uint64_t i = position + 1; i < g_basket.count; i++) g_basket.items[i - 1] = g_basket.items[i];
  g_basket.count--;
}

void store_basket_clear() { g_basket.count = 0; }

bool store_basket_total(const uint16_t* items, uint64_t count, int64_t* total) {
  int64_t sum = 0;
  for (uint64_t i = 0; i < count; i++) {
    if (__builtin_add_overflow(sum, store_catalog().items[items[i]].price_cents, &sum)) return false;
  }
  *total = sum;
  return true;
}

void store_basket_screen() {
  AppState& app = app_state();
  while (app.screen == kScreenStore) {
    int64_t total = 0;
    bool total_ok = store_basket_total(g_basket.items, g_basket.count, &total);
    draw(total, total_ok);
    WaitResult r;
    if (event_code_handle(&r) != kEventTap) continue;
    int x = static_cast<int>(r.x), y = static_cast<int>(r.y);
    int w = screen_width(), h = screen_height();
    if (y < kHeaderBottom) return;
    if (g_basket.count > 0 && y > h - kCheckoutBand) {
      if (store_checkout(g_basket.items, g_basket.count)) store_basket_clear();
      return;
    }
    // Floor division: a tap above the first row is on no row.
    if (x > w - kRemoveLeftOf && y >= kRowsTop) store_basket_remove(static_cast<uint64_t>((y - kRowsTop) / kRowStep));
  }
}

StoreBasketIdentity& store_basket_identity() { return g_identity; }

const char* store_basket_id() { return g_identity.id; }

void store_basket_id_new(const uint8_t random[16]) {
  static const char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < kRandomBytes; i++) {
    g_identity.id[2 * i] = kHex[random[i] >> 4];
    g_identity.id[2 * i + 1] = kHex[random[i] & 15];
  }
  g_identity.id[2 * kRandomBytes] = 0;
}

std::string_view store_basket_file_line(char* out, uint64_t hash, const char* id) {
  int n = std::snprintf(out, kBasketFileLineSize, "%" PRIu64 " %s\n", hash, id);
  if (n < 0 || static_cast<size_t>(n) >= kBasketFileLineSize) {
    out[0] = 0;
    return {};
  }
  return std::string_view(out, static_cast<size_t>(n));
}

void store_basket_identity_parse(std::string_view line, StoreBasketIdentity* identity) {
  std::string_view tokens[2];
  size_t found = 0;
  for (size_t at = 0; found < 2;) {
    at = line.find_first_not_of(" \n", at);
    if (at == std::string_view::npos) break;
    size_t end = line.find_first_of(" \n", at);
    tokens[found++] = line.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    at = end;
  }
  std::string_view number = tokens[0];
  if (!number.empty() && number[0] == '+') number.remove_prefix(1);
  uint64_t hash = 0;
  identity->hash = text_parse_decimal(number, UINT64_MAX, &hash) ? hash : 0;
  size_t n = std::min(tokens[1].size(), kBasketIdSize - 1);
  if (n) std::memcpy(identity->id, tokens[1].data(), n);
  identity->id[n] = 0;
}

bool store_basket_identity_apply(uint64_t head_hash) {
  if (!g_identity.id[0]) read_identity_file();
  if (g_identity.id[0] && g_identity.hash == head_hash) return true;
  uint8_t random[kRandomBytes];
  FILE* f = std::fopen(g_random_source, "rbe");
  if (!f) return false;
  size_t got = std::fread(random, 1, sizeof random, f);
  std::fclose(f);
  if (got != sizeof random) return false;
  store_basket_id_new(random);
  g_identity.hash = head_hash;
  char line[kBasketFileLineSize];
  std::string_view text = store_basket_file_line(line, head_hash, g_identity.id);
  file_write_atomic(kStoreBasketFile, text.data(), text.size());  // a failed write does not stop the checkout
  return true;
}

void store_basket_identity_clear() {
  g_identity = StoreBasketIdentity{};
  fs_remove(kStoreBasketFile);
}

void store_basket_random_source(const char* path) { g_random_source = path ? path : "/dev/urandom"; }
