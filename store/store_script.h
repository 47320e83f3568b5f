// The store's device script, "/mnt/us/fv/bin/fv-store.sh": every store verb
// becomes one command "sh /mnt/us/fv/bin/fv-store.sh <verb> <arguments>",
// each argument in single quotes ('\'' for a quote), run through
// run_command. An argument whose quoted form passes its cap refuses the
// command (nothing runs): a cut argument would name another order or file.
// Titles alone are shortened to fit. The answer files a verb writes are
// removed before it runs, so an earlier run's answer is never taken for its
// own. On the desktop nothing runs and every verb fails.
#pragma once
#include <cstddef>
#include <string_view>

constexpr const char kStoreScriptCommand[] = "sh /mnt/us/fv/bin/fv-store.sh";
constexpr const char kStoreOrderFile[] = "/mnt/us/fv/state/store-order.json";
constexpr const char kStorePathFile[] = "/tmp/fv-dl.path";
constexpr const char kStoreRequestFile[] = "/mnt/us/fv/state/store-req.json";
constexpr const char kStoreResponseFile[] = "/mnt/us/fv/state/store-resp.json";
constexpr const char kStoreInvoiceFile[] = "/mnt/us/fv/state/store-invoice.json";
constexpr const char kStorePayStateFile[] = "/mnt/us/fv/state/store-pay.state";
constexpr const char kStoreWatchStopFile[] = "/tmp/fv-watch.stop";
constexpr size_t kStorePathFileMax = 600;  // bytes of "/tmp/fv-dl.path" read

// Caps of the quoted arguments (the quote marks and escapes included).
constexpr size_t kStoreQuotedLinkMax = 1994;
constexpr size_t kStoreQuotedCoverMax = 594;
constexpr size_t kStoreQuotedIdMax = 121;
constexpr size_t kStoreQuotedInvoiceMax = 122;  // the invoice verb's id, and the watch's ids
constexpr size_t kStoreQuotedWatchKeyMax = 294;
constexpr size_t kStoreQuotedKeyMax = 293;
constexpr size_t kStoreQuotedUrlMax = 1393;
constexpr size_t kStoreQuotedTitleMax = 893;
constexpr size_t kStoreGetCommandSize = 3000;
constexpr size_t kStoreCoversCommandSize = 4000;
constexpr size_t kStoreCoversPairsMax = 3997;  // the command with its pairs, before the redirections
constexpr size_t kStoreCoversRunMax = 3980;    // a longer command with its redirections is not run
constexpr size_t kStoreOrderCommandSize = 800;
constexpr size_t kStoreInvoiceCommandSize = 200;
constexpr size_t kStoreWatchCommandSize = 700;
constexpr size_t kStoreDownloadCommandSize = 2600;

// "catalog": a fresh "store-catalog.json" (the old one stays when the
// script fails: the store then shows the last good catalogue).
void store_script_catalog();
// "get" with a link: the book downloaded into the documents folder and its
// device path in "/tmp/fv-dl.path" (removed first). False when nothing ran.
bool store_script_get(std::string_view link);
// One cover to fetch: the hash its files are named after and its address.
struct StoreCoverRequest {
  std::string_view hash;
  std::string_view address;
};
// "covers" with hash and quoted address pairs, in the background. A pair
// whose quoted address passes its cap is left out; pairs are added while
// the command stays within its limit. False when nothing ran.
bool store_script_covers(const StoreCoverRequest* covers, size_t count);
// The command store_script_covers runs, into out (kStoreCoversCommandSize
// bytes); empty when it would not be run.
const char* store_covers_command(char* out, const StoreCoverRequest* covers, size_t count);

// "checkout": "store-req.json" sent and the answer in "store-resp.json"
// (removed first: an answer from an earlier order is never taken).
void store_script_checkout();
// "invoice" with an invoice id: "store-invoice.json" (removed first). False
// when nothing ran.
bool store_script_invoice(std::string_view invoice_id);
// "watch" in the background with the order id, view key and invoice id
// (a bare - when empty): "store-pay.state" as the payment goes on, until
// "/tmp/fv-watch.stop" exists (removed first, or the watch would end at
// once). False when nothing ran.
bool store_script_watch(std::string_view order_id, std::string_view key, std::string_view invoice_id);
// End the watch: create "/tmp/fv-watch.stop".
void store_watch_stop();

// "order" with the order id and view key: the order's JSON in
// "store-order.json" (removed first). False when nothing ran.
bool store_script_order(std::string_view id, std::string_view key);
// "download" with a URL and a title: the book in the documents folder and
// its device path in "/tmp/fv-dl.path" (removed first). False when nothing
// ran.
bool store_script_download(std::string_view url, std::string_view title);
// The device path a "get" or "download" printed, trailing CR, LF and spaces
// dropped, into out; false when the file is missing or empty or the path
// holds a line break or does not fit.
bool store_script_read_path(char* out, size_t capacity);
