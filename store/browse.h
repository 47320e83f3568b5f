// The store catalogue screen "Browse": the items of the current search a
// page at a time with cover, title, author and price, the search, the
// basket label and the item page with "Buy now" and "Add to basket".
// Covers not on the device yet are asked of the store script in the
// background, and the list redraws every 1.5 s for 40 s while they arrive.
// Store covers live beside the library's in "/mnt/us/fv/state/covers":
// "s<hash>.img" as fetched and "s<hash>-<www>x<hhh>.g", the cover scaled
// into a www x hhh box as raw grey pixels (hash: Wyhash seed 0 of the img
// field as stored, lower-case hex without leading zeros).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "store/store_catalog.h"

constexpr int kBrowseListTop = 332;      // the first row's top
constexpr int kBrowseRowHeight = 232;
constexpr int kBrowseReservedHeight = 430;
constexpr int kBrowseCoverW = 148;
constexpr int kBrowseCoverH = 204;
constexpr int kItemCoverW = 300;
constexpr int kItemCoverH = 420;
constexpr double kCoverRedrawMs = 1500;
constexpr double kCoverWaitMs = 40000;   // redraws this long after a cover request
constexpr size_t kCoverAddressSize = 400;

// The modal catalogue list; returns on Back or when the store is no longer
// the current screen.
void store_catalog_screen();
// The page of one item; returns when the user leaves it.
void store_item_page(uint16_t index);
// Draw item's cover into the box (w x h) at (48, y): its cache, its fetched
// image, or a placeholder with the title. False only when the item has an
// image address whose file has not been fetched yet.
bool store_cover_draw(const StoreItem& item, int32_t y, uint32_t w, uint32_t h);

// Draw one page of the list of the current search (without presenting).
void store_browse_draw_page(uint64_t page);
// Rows of the list on a screen this high (at least 1).
int store_catalog_rows_per_page(int height);
// The hex Wyhash of img (17 bytes with the NUL).
char* store_cover_hash(const char* img, char* out);
// The address a cover is fetched from: img when it starts with "http", else
// the store's origin and img; empty when empty or longer than 399 bytes.
std::string_view store_cover_address(const char* img, char* out, size_t capacity);

enum BrowseHitKind {
  kBrowseNone = 0,
  kBrowseLeave,
  kBrowseSearch,
  kBrowseRedraw,
  kBrowseBasket,
  kBrowsePrevPage,
  kBrowseNextPage,
  kBrowseItem,
};
struct BrowseHit {
  BrowseHitKind kind;
  uint64_t view_index;  // for kBrowseItem
};
// What a tap at (x, y) means on the given page of a list of count items.
BrowseHit store_browse_hit(int x, int y, int width, int height, uint64_t page, uint64_t count);

enum ItemHit {
  kItemNone = 0,
  kItemBack,
  kItemBuy,
  kItemAdd,  // only while the basket has room
};
ItemHit store_item_hit(int y, bool basket_full);
