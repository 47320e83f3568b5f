// The checkout of store items (the basket, or one item's "Buy now"): the
// payment method, the consent page, the request "store-req.json" (one JSON
// line, members in a fixed order, every string escaped), the store
// script's answer "store-resp.json", the order recorded, then the payment
// watch. The basket identity ties the request's head to a basket id.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr size_t kCheckoutRequestMax = 4000;
constexpr size_t kCheckoutResponseMax = 65536;
constexpr size_t kCheckoutFailedSize = 120;
constexpr size_t kCheckoutOrderIdMax = 63;
constexpr size_t kCheckoutViewKeyMax = 127;
constexpr size_t kCheckoutPayUrlMax = 799;
constexpr size_t kCheckoutPayUrlSize = 1200;  // the link made absolute
constexpr size_t kCheckoutInvoiceIdMax = 63;
constexpr size_t kCountryReadMax = 7;
constexpr const char kStoreCountryFile[] = "/mnt/us/fv/state/store-country";
constexpr const char kDefaultCountry[] = "PT";

enum CheckoutMethod {
  kCheckoutBitcoin = 0,  // "btcpay": Bitcoin or Lightning
  kCheckoutCard = 1,     // "stripe"
};

// Check out the catalogue items at indexes (count of them): true when the
// order was paid (or a final check after the watch stopped found it).
bool store_checkout(const uint16_t* indexes, uint64_t count);

// The request's head: {"method":...,"items":[{"sku":...,"qty":1},...} (the
// array not closed). False when it would pass 4000 bytes.
bool store_checkout_request_head(std::string* out, CheckoutMethod method, const uint16_t* indexes, uint64_t count);
// Append the rest after the head: "],", basketId, digitalConsent, address
// with the country, locale, acceptedTotalCents, acceptedCurrency (the
// basket's, as its total was shown) and the closing brace. False (out
// unchanged) when the whole would pass 4000 bytes.
bool store_checkout_request_write(std::string* out, std::string_view basket_id, std::string_view country,
                                  uint64_t total_cents, std::string_view currency);
// A pay link that may be shown as it is: "https://" and the store's host
// (with or without "www") or the payment service's, no user part, no port
// but 443, no space, quote or control byte.
bool store_pay_link_allowed(std::string_view url);
// A JSON string of text: quote, backslash and control bytes escaped (the
// latter as \u00XX), other bytes as they are.
void store_json_string(std::string* out, std::string_view text);
// "Checkout failed: " and the error text into out (120 bytes); empty when
// it does not fit.
char* store_checkout_failed_text(char* out, std::string_view error);
// The buyer's country: "store-country"'s first line when it is exactly two
// bytes (trailing spaces, CR and LF stripped), else "PT"; into out (3 bytes).
char* store_checkout_country(char* out);

// What the store answered ("store-resp.json"), read without a word shown.
enum CheckoutAnswerKind {
  kAnswerNotJson = 0,  // not JSON, or no object at its root
  kAnswerFailed,       // an order id, view key or pay link missing, too long or unusable
  kAnswerOk,
};
struct CheckoutAnswer {
  char order_id[kCheckoutOrderIdMax + 1];
  char view_key[kCheckoutViewKeyMax + 1];
  char pay_url[kCheckoutPayUrlSize];            // absolute
  char invoice_id[kCheckoutInvoiceIdMax + 1];   // Bitcoin with a payment service invoice link only; empty
                                                // when the id would not fit
  char failed[kCheckoutFailedSize];             // kAnswerFailed: "Checkout failed: " and the error
};
CheckoutAnswerKind store_checkout_answer(const char* text, size_t length, bool bitcoin, CheckoutAnswer* answer);

enum ConsentHit {
  kConsentNone = 0,
  kConsentDecline,
  kConsentAgree,
};
ConsentHit store_consent_hit(int x, int y, int width, int height);
// The "Pay with" menu's rows and the consent page, drawn (no present).
void store_consent_draw(std::string_view price);
