// The store catalogue screen. See browse.h.
#include "store/browse.h"

#include <sys/stat.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "display/framebuffer.h"
#include "display/input.h"
#include "display/text.h"
#include "library/cover.h"
#include "platform/atomic_file.h"
#include "platform/device.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/wyhash.h"
#include "store/basket.h"
#include "store/checkout.h"
#include "store/home.h"
#include "store/hosts.h"
#include "store/store_script.h"
#include "ui/app_state.h"
#include "ui/appearance.h"
#include "ui/header.h"
#include "ui/keyboard.h"
#include "ui/text_fit.h"
#include "ui/toast.h"
#include "ui/wait.h"

namespace {

constexpr int kMargin = 48;
constexpr int kTextX = 232;
constexpr int kCountBaseline = 280;
constexpr int kCountWidth = 420;
constexpr int kBasketBaseline = 281;
constexpr int kHeaderTop = 88;
constexpr int kSearchLeftOf = 180;   // the search answers right of W - 180
constexpr int kBasketLeftOf = 300;   // the basket label answers right of W - 300
constexpr int kRowsTapTop = 320;
constexpr int kPagerStrip = 110;
constexpr int kPriceGap = 24;  // between a row's title and its price
constexpr int kItemBuyTop = 720;
constexpr int kItemAddTop = 860;
constexpr int kItemButtonHeight = 140;  // tap bands; the frames are 124 high
constexpr int32_t kAddedWaitMs = 1500;
constexpr size_t kCoverPathSize = 300;
constexpr size_t kCountTextSize = 160;

// One visit's cover request: the page it was for and when.
struct CoverRequest {
  bool made;
  uint64_t page;
  double at_ms;
};

int pages_of(uint64_t count, int per_page) {
  uint64_t pages = (count + static_cast<uint64_t>(per_page) - 1) / static_cast<uint64_t>(per_page);
  return static_cast<int>(std::max<uint64_t>(pages, 1));
}

void cover_frame(int32_t y, uint32_t w, uint32_t h) {
  fb_rect_outline(kMargin, y, static_cast<int>(w), static_cast<int>(h), 1);
}

void cover_placeholder(const StoreItem& item, int32_t y, uint32_t w, uint32_t h) {
  fb_fill_rect(kMargin, y, static_cast<int>(w), static_cast<int>(h), 235);
  int size = std::max(static_cast<int>(w) / 7, 16);
  ui_draw_text_fitted(item.title, 2, size, kMargin + 8, y + static_cast<int>(h) / 2, static_cast<int>(w) - 16);
  cover_frame(y, w, h);
}

void cover_pixels(const uint8_t* pixels, int32_t y, uint32_t w, uint32_t h) {
  fb_blit(pixels, static_cast<int>(w), static_cast<int>(h), kMargin, y);
  fb_set_class_rect(kMargin, y, static_cast<int>(w), static_cast<int>(h), 1);
  cover_frame(y, w, h);
}

void draw_list(uint64_t page, int per_page, std::vector<uint16_t>* missing) {
  int w = screen_width(), h = screen_height();
  const StoreView& view = store_view();
  const StoreCatalog& catalog = store_catalog();
  ui_draw_screen_header("Browse");
  char count_text[kCountTextSize];
  if (store_query()[0]) {
    char quoted[kStoreQuerySize + 2];
    text_quote(quoted, sizeof quoted, store_query(), std::strlen(store_query()));
    std::snprintf(count_text, sizeof count_text, "%" PRIu64 " ebooks  \xc2\xb7  %s", view.count, quoted);
  } else {
    std::snprintf(count_text, sizeof count_text, "%" PRIu64 " ebooks", view.count);
  }
  ui_draw_text_fitted(count_text, 0, 38, kMargin, kCountBaseline, kCountWidth);
  char basket[kStoreBasketLabelSize];
  store_basket_label(basket, store_basket().count);
  text_draw(basket, kStyleUiSemibold, 38, w - kMargin - text_width(basket, kStyleUiSemibold, 38), kBasketBaseline);
  missing->clear();
  for (int r = 0; r < per_page; r++) {
    uint64_t k = page * static_cast<uint64_t>(per_page) + static_cast<uint64_t>(r);
    if (k >= view.count) break;
    const StoreItem& item = catalog.items[view.indexes[k]];
    int top = kBrowseListTop + kBrowseRowHeight * r;
    if (!store_cover_draw(item, top, kBrowseCoverW, kBrowseCoverH)) missing->push_back(view.indexes[k]);
    // Fitted down to 44 and 32 px, then cut with "...". The title shares its
    // line with the price: it takes the room the price leaves.
    char price[kStorePriceTextSize];
    store_price_text(item.price_cents, item.currency, price);
    float price_x = w - kMargin - text_width(price, kStyleUiSemibold, 50);
    int title_width = std::min(w - 432, static_cast<int>(price_x) - kPriceGap - kTextX);
    ui_draw_text_fitted(item.title, 2, 54, kTextX, top + 60, title_width);
    ui_draw_text_fitted(item.author, 0, 42, kTextX, top + 118, w - 432);
    text_draw(price, kStyleUiSemibold, 50, price_x, top + 60);
    fb_fill_rect(kMargin, top + 218, w - 2 * kMargin, 1, 170);
  }
  if (view.count == 0) {
    const char* text = catalog.count == 0
                           ? "The catalog could not be loaded. Check Wi-Fi, then tap Search and Done to retry."
                           : "No books match your search.";
    ui_draw_wrapped_text(text, std::strlen(text), 0, 54, kMargin, 420, w - 2 * kMargin, 62);
  }
  int pages = pages_of(view.count, per_page);
  if (pages > 1) {
    char pager[kPagerTextSize];
    text_pager(pager, sizeof pager, page + 1, static_cast<uint64_t>(pages));
    text_draw(pager, kStyleUi, 42, (w - text_width(pager, kStyleUi, 42)) / 2, static_cast<float>(h - 40));
  }
}

// Ask the store script for this page's missing covers (once per page).
void request_covers(const std::vector<uint16_t>& missing, uint64_t page, CoverRequest* request) {
  if (missing.empty() || (request->made && request->page == page)) return;
  *request = CoverRequest{true, page, clock_ms()};
  std::vector<StoreCoverRequest> covers;
  std::vector<std::string> texts;
  texts.reserve(missing.size() * 2);
  for (uint16_t index : missing) {
    const StoreItem& item = store_catalog().items[index];
    char hash[17];
    char address[kCoverAddressSize];
    store_cover_hash(item.img, hash);
    texts.emplace_back(hash);
    texts.emplace_back(store_cover_address(item.img, address, sizeof address));
  }
  for (size_t i = 0; i < missing.size(); i++) covers.push_back({texts[2 * i], texts[2 * i + 1]});
  fs_mkdir(kCoverFolder, 0755);  // where the script saves them
  store_script_covers(covers.data(), covers.size());
}

// One wait of the list: the 1.5 s redraws while a cover request for this
// page is young, else one plain wait.
EventCode wait_list(const CoverRequest& request, uint64_t page, WaitResult* r) {
  if (!request.made || request.page != page || clock_ms() - request.at_ms >= kCoverWaitMs) {
    return event_code_handle(r);
  }
  *r = WaitResult{};
  EventCode code = input_wait_gesture_timeout(&r->x, &r->y, &r->end_x, &r->end_y, &r->duration_ms,
                                              static_cast<int32_t>(kCoverRedrawMs));
  input_set_timeout(0);
  r->code = code;
  if (code == kEventTap || code == kEventTimeout) return code;
  // Quit, back, dropped files, the theme: the shared handling.
  return event_code_apply(r);
}

void search(uint64_t* page) {
  char entered[kStoreQuerySize];
  static const char kPrompt[] = "Search Velloran books";
  bool done = ui_keyboard_input(kPrompt, sizeof kPrompt - 1, entered, sizeof entered, store_query(),
                                std::strlen(store_query()), false);
  app_state().screen_presented = false;
  if (!done) return;
  text_copy_z(store_query(), kStoreQuerySize, entered);
  if (store_catalog().count == 0) store_catalog_refresh();
  store_search_filter();
  *page = 0;
}

void draw_item(const StoreItem& item) {
  int w = screen_width();
  app_state().refresh_mode = kRefreshScreen;
  display_frame_begin(0);
  ui_draw_screen_header("Velloran Books");
  store_cover_draw(item, 258, kItemCoverW, kItemCoverH);
  int y = ui_draw_wrapped_text(item.title, std::strlen(item.title), 2, 54, 380, 306, w - 428, 60);
  ui_draw_text_fitted(item.author, 0, 42, 380, y + 4, w - 428);
  char price[kStorePriceTextSize];
  store_price_text(item.price_cents, item.currency, price);
  text_draw(price, kStyleUiSemibold, 64, 380, static_cast<float>(y + 90));
  fb_rect_outline(kMargin, kItemBuyTop, w - 2 * kMargin, 124, 4);
  text_draw("Buy now", kStyleUiSemibold, 54, 88, kItemBuyTop + 80);
  fb_rect_outline(kMargin, kItemAddTop, w - 2 * kMargin, 124, 2);
  text_draw("Add to basket", kStyleUi, 54, 88, kItemAddTop + 80);
  appearance_apply(false);
}

}  // namespace

void store_browse_draw_page(uint64_t page) {
  std::vector<uint16_t> missing;
  display_frame_begin(0);
  draw_list(page, store_catalog_rows_per_page(screen_height()), &missing);
}

int store_catalog_rows_per_page(int height) {
  return std::max(1, (height - kBrowseReservedHeight) / kBrowseRowHeight);
}

char* store_cover_hash(const char* img, char* out) {
  std::snprintf(out, 17, "%" PRIx64, wyhash(img, std::strlen(img), 0));
  return out;
}

std::string_view store_cover_address(const char* img, char* out, size_t capacity) {
  out[0] = 0;
  if (!img[0]) return {};
  int n = std::strncmp(img, "http", 4) == 0 ? std::snprintf(out, capacity, "%s", img)
                                            : std::snprintf(out, capacity, "%s%s", kStoreOrigin, img);
  if (n < 0 || static_cast<size_t>(n) >= capacity) {
    out[0] = 0;
    return {};
  }
  return std::string_view(out, static_cast<size_t>(n));
}

bool store_cover_draw(const StoreItem& item, int32_t y, uint32_t w, uint32_t h) {
  char hash[17];
  store_cover_hash(item.img, hash);
  char raw_path[kCoverPathSize];
  std::snprintf(raw_path, sizeof raw_path, "%s/s%s-%03u" "x%03u.g", kCoverFolder, hash, w, h);
  size_t bytes = static_cast<size_t>(w) * h;
  std::unique_ptr<uint8_t[]> pixels(new (std::nothrow) uint8_t[bytes]);
  if (!pixels) return true;
  // The cache counts only at its exact size: a cut write never shows.
  if (FILE* f = fs_fopen(raw_path, "rb")) {
    size_t got = std::fread(pixels.get(), 1, bytes, f);
    bool exact = got == bytes && std::fgetc(f) == EOF;
    std::fclose(f);
    if (exact) {
      cover_pixels(pixels.get(), y, w, h);
      return true;
    }
  }
  if (!item.img[0]) {
    cover_placeholder(item, y, w, h);
    return true;
  }
  char image_path[kCoverPathSize];
  std::snprintf(image_path, sizeof image_path, "%s/s%s.img", kCoverFolder, hash);
  struct stat st;
  if (fs_stat(image_path, &st) != 0) {
    cover_placeholder(item, y, w, h);
    return false;
  }
  if (!image_load_file(image_path, pixels.get(), static_cast<int>(w), static_cast<int>(h))) {
    cover_placeholder(item, y, w, h);
    return true;
  }
  fs_mkdir(kCoverFolder, 0755);
  file_write_atomic(raw_path, pixels.get(), bytes);
  cover_pixels(pixels.get(), y, w, h);
  return true;
}

BrowseHit store_browse_hit(int x, int y, int width, int height, uint64_t page, uint64_t count) {
  if (y >= kHeaderTop && y < kHeaderBottom) {
    if (x < kHeaderBackRight) return {kBrowseLeave, 0};
    if (x > width - kSearchLeftOf) return {kBrowseSearch, 0};
  }
  if (y < kHeaderBottom) return {kBrowseRedraw, 0};
  if (y < kRowsTapTop && x > width - kBasketLeftOf) return {kBrowseBasket, 0};
  if (y > height - kPagerStrip) return {x < width / 2 ? kBrowsePrevPage : kBrowseNextPage, 0};
  // Floor division: a tap above the first row is on no row.
  if (y < kRowsTapTop) return {kBrowseNone, 0};
  int per_page = store_catalog_rows_per_page(height);
  int row = (y - kRowsTapTop) / kBrowseRowHeight;
  uint64_t k = page * static_cast<uint64_t>(per_page) + static_cast<uint64_t>(row);
  if (row < per_page && k < count) return {kBrowseItem, k};
  return {kBrowseNone, 0};
}

ItemHit store_item_hit(int y, bool basket_full) {
  if (y < kHeaderBottom) return kItemBack;
  if (y >= kItemBuyTop && y < kItemBuyTop + kItemButtonHeight) return kItemBuy;
  if (y >= kItemAddTop && y < kItemAddTop + kItemButtonHeight && !basket_full) return kItemAdd;
  return kItemNone;
}

void store_item_page(uint16_t index) {
  AppState& app = app_state();
  while (app.screen == kScreenStore) {
    draw_item(store_catalog().items[index]);
    WaitResult r;
    if (event_code_handle(&r) != kEventTap) continue;
    switch (store_item_hit(static_cast<int>(r.y), store_basket().count >= kBasketMax)) {
      case kItemBack:
        return;
      case kItemBuy:
        store_checkout(&index, 1);
        return;
      case kItemAdd: {
        store_basket_add(index);
        static const char kAdded[] = "Added to basket";
        ui_message_wait(kAdded, sizeof kAdded - 1, kAddedWaitMs);
        return;
      }
      case kItemNone:
        break;
    }
  }
}

void store_catalog_screen() {
  AppState& app = app_state();
  display_frame_begin(0);
  store_catalog_ensure_loaded();
  store_search_filter();
  uint64_t page = 0;
  CoverRequest request{};
  std::vector<uint16_t> missing;
  while (app.screen == kScreenStore) {
    int per_page = store_catalog_rows_per_page(screen_height());
    uint64_t pages = static_cast<uint64_t>(pages_of(store_view().count, per_page));
    page = std::min(page, pages - 1);
    app.refresh_mode = kRefreshScreen;
    display_frame_begin(0);
    draw_list(page, per_page, &missing);
    appearance_apply(!app.screen_presented);
    app.screen_presented = true;
    request_covers(missing, page, &request);
    WaitResult r;
    EventCode code = wait_list(request, page, &r);
    if (int step = input_page_step(r)) {
      if (step > 0 && page + 1 < pages) page++;
      if (step < 0 && page > 0) page--;
      continue;
    }
    if (code != kEventTap) continue;
    BrowseHit hit = store_browse_hit(static_cast<int>(r.x), static_cast<int>(r.y), screen_width(), screen_height(),
                                     page, store_view().count);
    switch (hit.kind) {
      case kBrowseLeave:
        return;
      case kBrowseSearch:
        search(&page);
        break;
      case kBrowseBasket:
        store_basket_screen();
        break;
      case kBrowsePrevPage:
        if (page > 0) page--;
        break;
      case kBrowseNextPage:
        if (page + 1 < pages) page++;
        break;
      case kBrowseItem:
        store_item_page(store_view().indexes[hit.view_index]);
        app.screen_presented = false;
        break;
      case kBrowseRedraw:
      case kBrowseNone:
        break;
    }
  }
}
