// The basket: up to 30 catalogue items (table indexes, none twice) for one
// checkout, in memory only. The catalogue screen adds, the basket screen
// removes, and a basket checkout that went through empties it.
#pragma once
#include <cstdint>

constexpr uint64_t kBasketMax = 30;

struct StoreBasket {
  uint16_t items[kBasketMax];
  uint64_t count;
};

StoreBasket& store_basket();
// Add a catalogue index unless it is there already; false when the basket
// is full (nothing changes).
bool store_basket_add(uint16_t index);
// Remove the entry at position; later entries move up. Nothing past the end.
void store_basket_remove(uint64_t position);
void store_basket_clear();

// The basket list with its total and Checkout button.
void store_basket_screen();
