// The store's home screen "Velloran Books": the search box, "Browse the
// collection", "Free books", "Download from a link", "Orders and payments"
// and the basket. The main loop runs it while the store is the current
// screen; it returns once another screen is current. It also owns the
// once-per-run refresh of the catalogue through the store script.
#pragma once
#include <cstdint>

constexpr int64_t kStoreCatalogMaxAgeS = 43200;  // an older catalogue file is fetched again
constexpr int kStoreLinkSize = 800;
constexpr int kStoreLinkMin = 10;                // a shorter link does nothing

enum StoreHomeHit {
  kStoreHomeNone = 0,
  kStoreHomeQuick,    // the status bar: Quick settings
  kStoreHomeLeave,    // the back arrow's place: the library
  kStoreHomeBasket,
  kStoreHomeSearch,
  kStoreHomeBrowse,
  kStoreHomeFree,
  kStoreHomeLink,
  kStoreHomeOrders,
};

// The modal store home screen; returns with AppState.screen changed.
void store_home_screen();
// What a tap at (x, y) does on a screen this high, with the basket empty or not.
StoreHomeHit store_home_hit(int x, int y, int height, bool basket);
// Download the book at link through the store script and open it; a link
// under 10 bytes does nothing, a failure says so.
void store_link_download(const char* link);
// Load the catalogue once per run: fetched again first when the file is
// older than 12 hours, or when it does not load.
void store_catalog_ensure_loaded();
// Fetch the catalogue through the store script (with its toast) and load it.
void store_catalog_refresh();
