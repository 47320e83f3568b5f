// Orders of the store and their re-download. "orders.tsv" in the state
// folder records every order once ("<id>\t<view key>\t<time>\t<title>\n",
// a line of at most 299 bytes, appended, never rewritten), so a paid order
// can be downloaded again; "store-order.json" (the store script's answer to
// "order") lists an order's downloads. Completing an order fetches each book
// through the script, puts it on the new-books list, records the order and
// hands the first book to the arrival screen. Also the "Payments & orders"
// screen. Application thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <rapidjson/document.h>

constexpr const char kOrdersPath[] = "/mnt/us/fv/state/orders.tsv";
constexpr size_t kOrdersLineSize = 300;              // with its LF, at most 299 bytes
constexpr size_t kOrdersReadMax = 262144;            // bytes of "orders.tsv" the screen reads (its end)
constexpr size_t kOrderFileMax = 262144;             // bytes of "store-order.json" read
constexpr size_t kOrdersShownMax = 40;
constexpr size_t kOrdersShownLineMax = 398;
constexpr size_t kOrdersLabelSize = 200;
constexpr size_t kStoreUrlSize = 1200;
constexpr size_t kSummaryTextSize = 120;
constexpr size_t kArrivedPathMax = 599;
constexpr size_t kArrivedTitleMax = 299;

// Set when a bought book has just arrived: the Settings hub closes when the
// orders screen returns, and clears it.
extern bool store_book_arrived;

// Record an order unless its id is there already (true then too). False
// for an empty id or key, one holding TAB, CR, LF or NUL, or a failed
// write. TAB, CR and LF of the title become spaces; a line that would pass
// 299 bytes loses the end of its title first.
bool store_orders_append(std::string_view id, std::string_view key, std::string_view title);
// Record an order with the title of the first of the "items" of order (an
// object of "store-order.json"; empty when it has none).
bool store_order_record_from_json(std::string_view id, std::string_view key, const rapidjson::Value& order);
// Ask the store script for the order, then complete it.
bool store_order_run(std::string_view id, std::string_view key);
// Fetch the downloads "store-order.json" lists: true when it listed at
// least one (whether or not one arrived). An answer whose order names
// another id ("id" or "orderId") lists nothing. The file is removed afterwards.
bool store_order_complete(std::string_view id, std::string_view key);
// "<done> of <total> books downloaded. Open Orders and payments for the
// rest." into out (kSummaryTextSize bytes); empty when it does not fit.
char* store_download_summary_text(char* out, uint64_t done, uint64_t total);
// The store's origin followed directly by path, into out; empty when it
// does not fit.
std::string_view store_absolute_url(char* out, size_t capacity, std::string_view path);

// "Payments & orders": two rows on how payment works, then the recorded
// orders newest first; true when one was downloaded again (the screen then
// closes), false on Back.
bool store_orders_screen();
// The order rows' lines of "orders.tsv" (its last 256 KiB), newest first:
// at most 40 lines of at most 398 bytes, empty ones and ones holding a NUL
// byte skipped. Returns the
// count; lines[i] NUL-terminated in slots of kOrdersShownLineMax + 2 bytes.
size_t store_orders_lines(char (*lines)[kOrdersShownLineMax + 2], size_t max_lines);
// A row's label: the title (fourth field), "  ·  ", the order id.
char* store_orders_label(const char* line, char* out, size_t capacity);
