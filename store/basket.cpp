// The basket. See basket.h.
#include "store/basket.h"

namespace {
StoreBasket g_basket;
}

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

// Placeholder until the checkout lands: the basket screen returns at once.
void store_basket_screen() {}
