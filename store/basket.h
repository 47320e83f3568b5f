// The basket: up to 30 catalogue items (table indexes, none twice) for one
// checkout, in memory only, and its identity towards the store service: a
// random basket id tied to the hash of the request head it was made for,
// kept in "/mnt/us/fv/state/store-basket" ("<hash> <id>\n"), so that the
// same items checked out again with the same method reuse the same id.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "store/store_catalog.h"

constexpr uint64_t kBasketMax = 30;
constexpr size_t kBasketIdSize = 33;          // 32 hex digits and the NUL
constexpr size_t kBasketFileLineSize = 64;
constexpr size_t kBasketFileReadMax = 64;
constexpr const char kStoreBasketFile[] = "/mnt/us/fv/state/store-basket";

struct StoreBasket {
  uint16_t items[kBasketMax];
  uint64_t count;
};

struct StoreBasketIdentity {
  char id[kBasketIdSize];  // empty: none held in memory
  uint64_t hash;           // Wyhash seed 0 of the request head the id was made for
};

StoreBasket& store_basket();
// Add a catalogue index unless it is there already; false when the basket
// is full (nothing changes).
bool store_basket_add(uint16_t index);
// Remove the entry at position; later entries move up. Nothing past the end.
void store_basket_remove(uint64_t position);
void store_basket_clear();
// The price cents of the basket's items added up; false when the sum
// passes the i64 range.
bool store_basket_total(const uint16_t* items, uint64_t count, int64_t* total);
constexpr size_t kBasketCurrencySize = sizeof(StoreItem::currency);
constexpr size_t kBasketProblemSize = 200;
// The one currency of the items ("EUR" for an item that names none) into
// out (kBasketCurrencySize bytes); false when they name more than one.
bool store_basket_currency(const uint16_t* items, uint64_t count, char* out);
// Why the items cannot be paid, into out (kBasketProblemSize bytes): more
// than one currency, an item whose price is below zero, or one that takes
// the total past what can be charged (that item named); empty when they can.
const char* store_basket_problem(const uint16_t* items, uint64_t count, char* out);
// Rows of the basket on one page of a screen this high (at least 1).
int store_basket_rows_per_page(int height);

// The basket list with its total and Checkout button; returns on Back or
// after a checkout (which empties the basket when it went through).
void store_basket_screen();

StoreBasketIdentity& store_basket_identity();
// The basket id held in memory (empty when none).
const char* store_basket_id();
// Write 16 random bytes as the id: 32 lower-case hex digits, high nibble first.
void store_basket_id_new(const uint8_t random[16]);
// "<hash> <id>\n" into out (kBasketFileLineSize bytes); empty when it does not fit.
std::string_view store_basket_file_line(char* out, uint64_t hash, const char* id);
// Read a "store-basket" line: the first token a u64 (a leading '+' and '_'
// between digits allowed; 0 when unreadable), the second token's first 32
// bytes the id.
void store_basket_identity_parse(std::string_view line, StoreBasketIdentity* identity);
// The identity for a request head of hash h: the held one (read from the
// file first when none is held) when it was made for h, else a new id from
// 16 random bytes, written to the file. False when no random bytes could be
// read (the checkout must stop).
bool store_basket_identity_apply(uint64_t head_hash);
// Forget the identity: the id in memory and the file.
void store_basket_identity_clear();
// Test hook: where the random bytes come from ("/dev/urandom").
void store_basket_random_source(const char* path);
