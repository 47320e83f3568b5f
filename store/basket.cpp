// The basket and its identity. See basket.h.
#include "store/basket.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "display/framebuffer.h"
#include "display/input.h"
#include "display/text.h"
#include "platform/atomic_file.h"
#include "platform/file_handle.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "store/checkout.h"
#include "store/store_catalog.h"
#include "ui/app_state.h"
#include "ui/appearance.h"
#include "ui/header.h"
#include "ui/text_fit.h"
#include "ui/wait.h"

namespace {

constexpr int kMargin = 48;
constexpr int kRowsTop = 226;
constexpr int kRowStep = 132;
constexpr int kTitleBaseline = 308;
constexpr int kRemoveBaseline = 306;
constexpr int kRuleY = 357;
constexpr int kRemoveLeftOf = 200;   // "Remove" answers right of W - 200
constexpr int kCheckoutBand = 190;   // taps this close to the bottom check out
constexpr int kRowsBottom = 340;     // rows end this far above the bottom: the pager, total and button below
constexpr int kPagerAbove = 296;     // the pager's baseline
constexpr int kPagerBand = 40;       // pager taps: this far above and below its baseline
constexpr int kPagerSize = 42;
constexpr int kGap = 24;             // between a title, its price and "Remove"
constexpr int kTitleRoomMax = 420;   // the title's width is at most W less this
constexpr int kPriceX = 330;         // a price starts at W less this when it fits there
constexpr size_t kTotalTextSize = 64;
constexpr size_t kRandomBytes = 16;
constexpr size_t kProblemTitleMax = 60;

StoreBasket g_basket;
StoreBasketIdentity g_identity;
const char* g_random_source = "/dev/urandom";

size_t page_count(int height) {
  size_t per = static_cast<size_t>(store_basket_rows_per_page(height));
  return g_basket.count == 0 ? 1 : (g_basket.count + per - 1) / per;
}

void draw(size_t page) {
  int w = screen_width(), h = screen_height();
  app_state().refresh_mode = kRefreshScreen;
  display_frame_begin(0);
  ui_draw_screen_header("Basket");
  const StoreCatalog& c = store_catalog();
  size_t per = static_cast<size_t>(store_basket_rows_per_page(h));
  float remove_width = text_width("Remove", kStyleUi, 42);
  for (size_t i = page * per; i < g_basket.count && i < (page + 1) * per; i++) {
    const StoreItem& item = c.items[g_basket.items[i]];
    int row = static_cast<int>(i - page * per) * kRowStep;
    // The price keeps clear of "Remove", and the title of the price.
    char price[kStorePriceTextSize];
    store_price_text(item.price_cents, item.currency, price);
    float price_x = std::min<float>(static_cast<float>(w - kPriceX),
                                    w - kMargin - remove_width - kGap - text_width(price, kStyleUiSemibold, 40));
    int title_width = std::min(w - kTitleRoomMax, static_cast<int>(price_x) - kGap - kMargin);
    ui_draw_text_fitted(item.title, 0, 40, kMargin, kTitleBaseline + row, title_width);
    text_draw(price, kStyleUiSemibold, 40, price_x, static_cast<float>(kTitleBaseline + row));
    text_draw("Remove", kStyleUi, 42, w - kMargin - remove_width, static_cast<float>(kRemoveBaseline + row));
    fb_fill_rect(kMargin, kRuleY + row, w - 2 * kMargin, 1, 170);
  }
  if (g_basket.count == 0) {
    text_draw("Your basket is empty.", kStyleUi, 54, kMargin, 316);
  } else {
    size_t pages = page_count(h);
    if (pages > 1) {
      char pager[kPagerTextSize];
      text_pager(pager, sizeof pager, page + 1, pages);
      text_draw(pager, kStyleUi, kPagerSize, (w - text_width(pager, kStyleUi, kPagerSize)) / 2,
                static_cast<float>(h - kPagerAbove));
    }
    // The total in the basket's currency; a basket that cannot be paid says why instead.
    char problem[kBasketProblemSize];
    if (store_basket_problem(g_basket.items, g_basket.count, problem)[0]) {
      ui_draw_wrapped_text_within(problem, std::strlen(problem), 2, 34, kMargin, h - 250, w - 2 * kMargin, 42, h - 200);
    } else {
      int64_t total = 0;
      char currency[kBasketCurrencySize];
      store_basket_total(g_basket.items, g_basket.count, &total);
      store_basket_currency(g_basket.items, g_basket.count, currency);
      char price[kStorePriceTextSize];
      char line[kTotalTextSize];
      store_total_text(line, sizeof line, store_price_text(total, currency, price));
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

bool store_basket_currency(const uint16_t* items, uint64_t count, char* out) {
  std::strcpy(out, "EUR");
  for (uint64_t i = 0; i < count; i++) {
    const char* own = store_catalog().items[items[i]].currency;
    const char* currency = own[0] ? own : "EUR";
    if (i == 0) text_copy_z(out, kBasketCurrencySize, currency);
    else if (std::strcmp(out, currency) != 0) return false;
  }
  return true;
}

const char* store_basket_problem(const uint16_t* items, uint64_t count, char* out) {
  out[0] = 0;
  char currency[kBasketCurrencySize];
  if (!store_basket_currency(items, count, currency)) {
    text_copy_z(out, kBasketProblemSize,
                "This basket holds prices in more than one currency. Buy the books of each currency on their own.");
    return out;
  }
  int64_t sum = 0;
  for (uint64_t i = 0; i < count; i++) {
    const StoreItem& item = store_catalog().items[items[i]];
    bool negative = item.price_cents < 0;
    if (negative || __builtin_add_overflow(sum, item.price_cents, &sum)) {
      std::string_view title(item.title);
      std::string shown(title.substr(0, text_utf8_cut(title.data(), title.size(), kProblemTitleMax)));
      if (shown.size() < title.size()) shown += "...";
      std::snprintf(out, kBasketProblemSize, "This basket cannot be paid: the price of \"%s\" is %s.", shown.c_str(),
                    negative ? "below zero" : "too large");
      return out;
    }
  }
  return out;
}

int store_basket_rows_per_page(int height) { return std::max(1, (height - kRowsBottom - kRowsTop) / kRowStep); }

void store_basket_screen() {
  AppState& app = app_state();
  size_t page = 0;
  while (app.screen == kScreenStore) {
    int w = screen_width(), h = screen_height();
    size_t pages = page_count(h);
    page = std::min(page, pages - 1);
    draw(page);
    WaitResult r;
    EventCode code = event_code_handle(&r);
    if (int step = input_page_step(r)) {
      if (step > 0 && page + 1 < pages) page++;
      if (step < 0 && page > 0) page--;
      continue;
    }
    if (code != kEventTap) continue;
    int x = static_cast<int>(r.x), y = static_cast<int>(r.y);
    if (y < kHeaderBottom) return;
    if (g_basket.count > 0 && y > h - kCheckoutBand) {
      if (store_checkout(g_basket.items, g_basket.count)) store_basket_clear();
      return;
    }
    if (pages > 1 && y >= h - kPagerAbove - kPagerBand && y < h - kPagerAbove + kPagerBand) {
      if (x >= w / 2 && page + 1 < pages) page++;
      if (x < w / 2 && page > 0) page--;
      continue;
    }
    // Floor division: a tap above the first row is on no row; below the
    // page's last row is on none either.
    int per = store_basket_rows_per_page(h);
    if (x > w - kRemoveLeftOf && y >= kRowsTop && y < kRowsTop + per * kRowStep)
      store_basket_remove(page * static_cast<uint64_t>(per) + static_cast<uint64_t>((y - kRowsTop) / kRowStep));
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
