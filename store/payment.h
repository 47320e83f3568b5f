// Paying an order: the Bitcoin invoice (a BIP21 URI carrying a BOLT11
// Lightning invoice) split into its Lightning and on-chain forms, the
// payment screen with its QR code, and the watch that polls the store
// script's "store-pay.state" once a second until the order is paid,
// expires, stops or the user leaves. Every end of the watch creates
// "/tmp/fv-watch.stop", which ends the script's background job.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

constexpr size_t kInvoiceLightningSize = 1600;  // 20 to 1599 characters
constexpr size_t kInvoiceLightningMin = 20;
constexpr size_t kInvoiceOnchainSize = 300;
constexpr size_t kInvoiceDueSize = 32;
constexpr size_t kInvoiceFileMax = 32768;
constexpr size_t kPayStateMax = 23;
constexpr int kQrSize = 780;
constexpr int kQrTop = 226;
constexpr int kQrMargin = 24;  // the picture square around the code
constexpr int32_t kPayPollMs = 1000;

struct StoreInvoice {
  char lightning[kInvoiceLightningSize];  // upper-cased, so the QR code takes its alphanumeric mode
  char onchain[kInvoiceOnchainSize];      // the URI without its Lightning and payjoin parts; empty when too long
  char due[kInvoiceDueSize];              // satoshis as text; empty when absent or too long
};

enum StorePayStatus : uint8_t {
  kPayWaiting = 0,   // the QR code shows
  kPaySeen = 1,      // payment seen, not final yet
  kPayReceived = 2,  // payment received
};

// The watch's words in "store-pay.state".
enum StorePayWord {
  kPayWordNone = 0,  // no file, or a word not in the table: waiting
  kPayWordSeen,
  kPayWordSettled,
  kPayWordReady,
  kPayWordExpired,
  kPayWordStopped,
};

// Split "store-invoice.json" text (length bytes, not NUL-terminated) into
// invoice (zero-filled first); false when it has no usable Lightning
// invoice of mainnet.
bool store_invoice_parse(const char* text, size_t length, StoreInvoice* invoice);
// Fetch the invoice (Bitcoin with an invoice id), start the store script's
// watch and show the payment screen until the order is paid ("ready", then
// its books fetched: true), the watch stops (the order checked once: true
// when it arrived), the invoice expires (false) or the user leaves (false).
bool store_invoice_watch(std::string_view order_id, std::string_view key, const char* pay_link,
                         std::string_view price, bool bitcoin, std::string_view invoice_id);
// Set by the watch when the invoice expired (cleared when it starts).
bool store_invoice_expired();
// Draw the payment screen (no present): the QR code of the invoice's
// Lightning or on-chain form, or of the pay link without an invoice; or the
// payment-received page.
void store_payment_screen(const char* pay_link, std::string_view price, bool bitcoin, const StoreInvoice* invoice,
                          bool onchain, StorePayStatus status);
// The word in "store-pay.state" (its first line, at most 23 bytes).
StorePayWord store_pay_state_read();

// Test hooks: a function run before each reading of "store-pay.state" (it
// may write the file), and the status the watch's screen shows.
void store_payment_poll_hook(void (*hook)());
StorePayStatus store_payment_status_shown();

enum PaymentHit {
  kPaymentNone = 0,
  kPaymentLeave,   // the back arrow, or the Cancel/Close button
  kPaymentSwitch,  // Lightning or on-chain
};
PaymentHit store_payment_hit(int y, bool switch_shown);
