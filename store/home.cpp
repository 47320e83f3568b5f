// The store home screen. See home.h.
#include "store/home.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "display/framebuffer.h"
#include "display/text.h"
#include "library/view.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "reader/open.h"
#include "store/basket.h"
#include "store/browse.h"
#include "store/free_books.h"
#include "store/orders.h"
#include "store/store_catalog.h"
#include "store/store_script.h"
#include "ui/app_state.h"
#include "ui/appearance.h"
#include "ui/header.h"
#include "ui/keyboard.h"
#include "ui/settings_entry.h"
#include "ui/status_bar.h"
#include "ui/toast.h"
#include "ui/wait.h"

namespace {

constexpr int kMargin = 48;
constexpr int kTitleBaseline = 192;
constexpr int kSearchTop = 250;
constexpr int kSearchHeight = 124;
constexpr int kSearchBottom = 389;  // taps up to here open the search
constexpr int kRowsTop = 410;
constexpr int kRowStep = 132;
constexpr int kRowsBottom = 937;
constexpr int kRowFirstBaseline = 496;
constexpr int kRuleBelowBaseline = 45;
constexpr int kBasketBaseline = 980;
constexpr int kBasketTop = 931;
constexpr int kBasketBottom = 1009;
constexpr int kStatusBottom = 87;
constexpr int kIgnoredBottom = 120;
constexpr int kTextSize = 54;
constexpr int32_t kLinkFailedWaitMs = 3000;

const char* const kRows[] = {"Browse the collection", "Free books", "Download from a link", "Orders and payments"};

void draw() {
  int w = screen_width();
  app_state().refresh_mode = kRefreshScreen;
  display_frame_begin(0);
  fb_clear();
  ui_draw_status_bar();
  ui_draw_fitted_title("Velloran Books", kMargin, kTitleBaseline, w - 2 * kMargin);
  fb_rect_outline(kMargin, kSearchTop, w - 2 * kMargin, kSearchHeight, 2);
  fb_disc_aa(107, 307, 16, 5, 0);
  fb_line_aa(119, 319, 134, 334, 5, 0);
  text_draw("Search books", kStyleUi, kTextSize, 168, 332);
  for (int r = 0; r < 4; r++) {
    int baseline = kRowFirstBaseline + r * kRowStep;
    text_draw(kRows[r], kStyleUi, kTextSize, kMargin, static_cast<float>(baseline));
    text_draw("\xe2\x80\xba", kStyleUiSemibold, kTextSize, static_cast<float>(w - 72), static_cast<float>(baseline));
    fb_fill_rect(kMargin, baseline + kRuleBelowBaseline, w - 2 * kMargin, 1, 170);
  }
  if (store_basket().count > 0) {
    char label[kStoreBasketLabelSize];
    store_basket_label(label, store_basket().count);
    text_draw(label, kStyleUiSemibold, 42, kMargin, kBasketBaseline);
  }
  AppState& app = app_state();
  appearance_apply(!app.screen_presented);
  app.screen_presented = true;
}

void search() {
  store_catalog_ensure_loaded();
  char entered[kStoreQuerySize];
  static const char kPrompt[] = "Search books";
  if (!ui_keyboard_input(kPrompt, sizeof kPrompt - 1, entered, sizeof entered, store_query(),
                         std::strlen(store_query()), false)) {
    return;
  }
  text_copy_z(store_query(), kStoreQuerySize, entered);
  store_catalog_screen();
}

void download_from_link() {
  char link[kStoreLinkSize];
  static const char kPrompt[] = "Link to an ebook or PDF";
  static const char kStart[] = "https://";
  if (ui_keyboard_input(kPrompt, sizeof kPrompt - 1, link, sizeof link, kStart, sizeof kStart - 1, false)) {
    store_link_download(link);
  }
}

}  // namespace

void store_link_download(const char* link) {
  if (std::strlen(link) < static_cast<size_t>(kStoreLinkMin)) return;
  static const char kDownloading[] = "Downloading...";
  ui_message_box(kDownloading, sizeof kDownloading - 1);
  // A link too long to pass whole is not run and fails; no answer file at
  // all means the script did not run (as on the desktop): nothing to say.
  if (store_script_get(link)) {
    if (fs_access(kStorePathFile, F_OK) != 0) return;
    char path[kStorePathFileMax + 1];
    if (store_script_read_path(path, sizeof path)) {
      library_rescan();
      reader_open_book(path, std::strlen(path));
      return;
    }
  }
  static const char kFailed[] = "Download failed. Check the link and Wi-Fi.";
  ui_message_wait(kFailed, sizeof kFailed - 1, kLinkFailedWaitMs);
}

StoreHomeHit store_home_hit(int x, int y, int height, bool basket) {
  if (y >= height - kIgnoredBottom) return kStoreHomeNone;
  if (y <= kStatusBottom) return kStoreHomeQuick;
  if (y >= kHeaderBackTop && y < kSearchTop && x < kHeaderBackRight) return kStoreHomeLeave;
  if (basket && y >= kBasketTop && y <= kBasketBottom) return kStoreHomeBasket;
  if (y >= kSearchTop && y <= kSearchBottom) return kStoreHomeSearch;
  if (y >= kRowsTop && y <= kRowsBottom) {
    static const StoreHomeHit kRowHits[] = {kStoreHomeBrowse, kStoreHomeFree, kStoreHomeLink, kStoreHomeOrders};
    return kRowHits[(y - kRowsTop) / kRowStep];
  }
  return kStoreHomeNone;
}

void store_catalog_refresh() {
  static const char kLoading[] = "Loading the Velloran catalog...";
  ui_message_box(kLoading, sizeof kLoading - 1);
  store_script_catalog();
  store_catalog_load();
  store_catalog().loaded_this_run = true;
}

void store_catalog_ensure_loaded() {
  StoreCatalog& c = store_catalog();
  if (c.loaded_this_run) return;
  int64_t mtime = file_mtime(kStoreCatalogPath);
  if ((mtime > 0 && time_now() - mtime > kStoreCatalogMaxAgeS) || !store_catalog_load()) {
    store_catalog_refresh();
  }
  c.loaded_this_run = true;
}

void store_home_screen() {
  AppState& app = app_state();
  while (app.screen == kScreenStore) {
    draw();
    WaitResult r;
    if (event_code_handle(&r) != kEventTap) continue;
    switch (store_home_hit(static_cast<int>(r.x), static_cast<int>(r.y), screen_height(), store_basket().count > 0)) {
      case kStoreHomeQuick:
        ui_open_quick_settings();
        break;
      case kStoreHomeLeave:
        app.screen = kScreenHome;
        break;
      case kStoreHomeBasket:
        store_catalog_ensure_loaded();
        store_basket_screen();
        break;
      case kStoreHomeSearch:
        search();
        break;
      case kStoreHomeBrowse:
        store_query()[0] = 0;
        store_catalog_screen();
        break;
      case kStoreHomeFree:
        free_books_screen();
        break;
      case kStoreHomeLink:
        download_from_link();
        break;
      case kStoreHomeOrders:
        store_orders_screen();
        break;
      case kStoreHomeNone:
        break;
    }
    // Whatever ran drew over the home: present it whole again.
    app.screen_presented = false;
  }
}
