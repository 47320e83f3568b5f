// The checkout. See checkout.h.
#include "store/checkout.h"

#include <rapidjson/document.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "display/framebuffer.h"
#include "display/text.h"
#include "platform/atomic_file.h"
#include "platform/file_handle.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/wyhash.h"
#include "store/basket.h"
#include "store/hosts.h"
#include "store/orders.h"
#include "store/payment.h"
#include "store/store_catalog.h"
#include "store/store_script.h"
#include "ui/app_state.h"
#include "ui/appearance.h"
#include "ui/header.h"
#include "ui/list_menu.h"
#include "ui/text_fit.h"
#include "ui/toast.h"
#include "ui/wait.h"

namespace {

constexpr int kMargin = 48;
constexpr int32_t kFailureWaitMs = 4000;
constexpr int32_t kNoticeWaitMs = 3000;
constexpr const char kConsent[] =
    "I request immediate access to my digital items and acknowledge that I lose my 14-day right of withdrawal once "
    "the download begins.";

// A string member of the answer (others count as empty).
std::string_view answer_string(const rapidjson::Value& root, const char* name) {
  if (!root.HasMember(name) || !root[name].IsString()) return {};
  return std::string_view(root[name].GetString(), root[name].GetStringLength());
}

// Pick the payment method; false on Back or "Cancel".
bool choose_method(CheckoutMethod* method) {
  static const ListMenuItem kRows[] = {
      {"Bitcoin / Lightning", 19}, {"Card (Visa, Mastercard, more)", 29}, {"Cancel", 6}};
  OptionalIndex chosen = ui_list_menu("Pay with", kRows, 3);
  if (!chosen.present || chosen.index >= 2) return false;
  *method = chosen.index == 0 ? kCheckoutBitcoin : kCheckoutCard;
  return true;
}

bool consent(std::string_view price) {
  for (;;) {
    store_consent_draw(price);
    appearance_apply(false);
    WaitResult r;
    // Only the user's tap answers (Back comes as one, on the header).
    if (event_code_handle(&r) != kEventTap) continue;
    ConsentHit hit = store_consent_hit(static_cast<int>(r.x), static_cast<int>(r.y), screen_width(), screen_height());
    if (hit != kConsentNone) return hit == kConsentAgree;
  }
}

bool plain_field(std::string_view s) { return s.find_first_of(std::string_view("\t\r\n\0", 4)) == std::string_view::npos; }

bool same_host(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if ((a[i] | 32) != (b[i] | 32)) return false;
  return true;
}

}  // namespace

bool store_pay_link_allowed(std::string_view url) {
  static constexpr std::string_view kScheme = "https://";
  if (url.substr(0, kScheme.size()) != kScheme) return false;
  for (char c : url) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u <= 32 || u == 127 || c == '"' || c == '\'' || c == '\\') return false;
  }
  std::string_view rest = url.substr(kScheme.size());
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) return false;
  size_t colon = authority.find(':');
  std::string_view host = authority.substr(0, colon);
  if (colon != std::string_view::npos && authority.substr(colon + 1) != "443") return false;
  std::string_view payment_host = std::string_view(kPaymentOrigin).substr(kScheme.size());
  return same_host(host, kStoreHost) || same_host(host, kStoreHostWww) || same_host(host, payment_host);
}

void store_json_string(std::string* out, std::string_view text) {
  out->push_back('"');
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out->push_back('\\');
      out->push_back(c);
    } else if (u < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
      out->append(escaped);
    } else {
      out->push_back(c);
    }
  }
  out->push_back('"');
}

bool store_checkout_request_head(std::string* out, CheckoutMethod method, const uint16_t* indexes, uint64_t count) {
  out->assign("{\"method\":");
  out->append(method == kCheckoutBitcoin ? "\"btcpay\"" : "\"stripe\"");
  out->append(",\"items\":[");
  for (uint64_t i = 0; i < count; i++) {
    if (i) out->push_back(',');
    out->append("{\"sku\":");
    store_json_string(out, store_catalog().items[indexes[i]].sku);
    out->append(",\"qty\":1}");
  }
  return out->size() < kCheckoutRequestMax;
}

bool store_checkout_request_write(std::string* out, std::string_view basket_id, std::string_view country,
                                  uint64_t total_cents, std::string_view currency) {
  std::string rest = "],\"basketId\":";
  store_json_string(&rest, basket_id);
  rest += ",\"digitalConsent\":true,\"address\":{\"country\":";
  store_json_string(&rest, country);
  char tail[96];
  std::snprintf(tail, sizeof tail, "},\"locale\":\"en\",\"acceptedTotalCents\":%" PRIu64 ",\"acceptedCurrency\":",
                total_cents);
  rest += tail;
  store_json_string(&rest, currency);
  rest += "}";
  if (out->size() + rest.size() >= kCheckoutRequestMax) return false;
  out->append(rest);
  return true;
}

char* store_checkout_failed_text(char* out, std::string_view error) {
  int n = std::snprintf(out, kCheckoutFailedSize, "Checkout failed: %.*s", static_cast<int>(error.size()),
                        error.data());
  if (n < 0 || static_cast<size_t>(n) >= kCheckoutFailedSize) out[0] = 0;
  return out;
}

char* store_checkout_country(char* out) {
  std::strcpy(out, kDefaultCountry);
  char line[kCountryReadMax + 1];
  std::string_view text = store_read_first_line(kStoreCountryFile, kCountryReadMax, line);
  if (text.size() == 2) text.copy(out, 2);
  out[2] = 0;
  return out;
}

CheckoutAnswerKind store_checkout_answer(const char* text, size_t length, bool bitcoin, CheckoutAnswer* answer) {
  *answer = CheckoutAnswer{};
  rapidjson::Document doc;
  doc.Parse<rapidjson::kParseIterativeFlag>(text, length);
  if (doc.HasParseError() || !doc.IsObject()) return kAnswerNotJson;
  std::string_view order_id = answer_string(doc, "orderId");
  std::string_view view_key = answer_string(doc, "viewKey");
  std::string_view pay = answer_string(doc, "payUrl");
  // An id or key that cannot stand in "orders.tsv" or a script argument is
  // not the store's: the order could not be recorded or asked for.
  if (!plain_field(order_id) || !plain_field(view_key)) {
    store_checkout_failed_text(answer->failed, "the store's answer is malformed");
    return kAnswerFailed;
  }
  // Values past their fields would be cut into another order's names or
  // another link: a failure too.
  if (order_id.empty() || view_key.empty() || pay.empty() || order_id.size() > kCheckoutOrderIdMax ||
      view_key.size() > kCheckoutViewKeyMax || pay.size() > kCheckoutPayUrlMax) {
    std::string_view error = answer_string(doc, "error");
    store_checkout_failed_text(answer->failed, error.empty() ? "unknown error" : error);
    return kAnswerFailed;
  }
  order_id.copy(answer->order_id, order_id.size());
  view_key.copy(answer->view_key, view_key.size());
  // The pay link becomes the QR code the buyer pays through: only the
  // store's own hosts, or a path on the store.
  if (store_pay_link_allowed(pay)) {
    pay.copy(answer->pay_url, pay.size());
  } else if (pay[0] != '/' || store_absolute_url(answer->pay_url, sizeof answer->pay_url, pay).empty()) {
    answer->order_id[0] = answer->view_key[0] = 0;
    store_checkout_failed_text(answer->failed, "the payment link is not the store's");
    return kAnswerFailed;
  }
  std::string_view checkout_url = answer_string(doc, "checkoutUrl");
  if (bitcoin && checkout_url.substr(0, std::strlen(kPaymentInvoicePrefix)) == kPaymentInvoicePrefix) {
    // A longer id would be cut into another invoice's: none then (the pay link is shown).
    std::string_view id = checkout_url.substr(checkout_url.rfind('/') + 1);
    if (id.size() <= kCheckoutInvoiceIdMax) id.copy(answer->invoice_id, id.size());
  }
  return kAnswerOk;
}

ConsentHit store_consent_hit(int x, int y, int width, int height) {
  if (y < kHeaderBottom) return kConsentDecline;
  if (y > height - 250 && y < height - 100) return x > width / 2 ? kConsentAgree : kConsentDecline;
  return kConsentNone;
}

void store_consent_draw(std::string_view price) {
  int w = screen_width(), h = screen_height();
  app_state().refresh_mode = kRefreshScreen;
  display_frame_begin(0);
  ui_draw_screen_header("Confirm");
  char total[64];
  store_total_text(total, sizeof total, price);
  text_draw(total, kStyleUiSemibold, 64, kMargin, 326);
  int y = ui_draw_wrapped_text(kConsent, sizeof kConsent - 1, 0, 40, kMargin, 426, w - 2 * kMargin, 60);
  char line[128];
  std::snprintf(line, sizeof line, "Sold by %s", kSellerName);
  text_draw(line, kStyleUi, 42, kMargin, static_cast<float>(y + 30));
  std::snprintf(line, sizeof line, "Terms: %s", kTermsAddress);
  text_draw(line, kStyleUi, 42, kMargin, static_cast<float>(y + 80));
  int bw = (w - 136) / 2;
  int top = h - 240;
  fb_rect_outline(kMargin, top, bw, 130, 2);
  fb_rect_outline(bw + 88, top, bw, 130, 4);
  text_draw("Cancel", kStyleUi, 54, kMargin + (bw - text_width("Cancel", kStyleUi, 54)) / 2,
            static_cast<float>(h - 156));
  text_draw("I agree", kStyleUiSemibold, 54, bw + 88 + (bw - text_width("I agree", kStyleUiSemibold, 54)) / 2,
            static_cast<float>(h - 156));
}

bool store_checkout(const uint16_t* indexes, uint64_t count) {
  // A basket in two currencies, or with a total that overflows or is below
  // zero, cannot be offered: the request states one currency and an
  // unsigned total. The buyer is told which item stands in the way.
  char problem[kBasketProblemSize];
  if (store_basket_problem(indexes, count, problem)[0]) {
    ui_message_wait(problem, kFailureWaitMs);
    return false;
  }
  int64_t total = 0;
  char currency[kBasketCurrencySize];
  store_basket_total(indexes, count, &total);
  store_basket_currency(indexes, count, currency);
  char price[kStorePriceTextSize];
  store_price_text(total, currency, price);
  CheckoutMethod method;
  if (!choose_method(&method) || !consent(price)) return false;
  char country[3];
  store_checkout_country(country);
  std::string request;
  if (!store_checkout_request_head(&request, method, indexes, count)) return false;
  if (!store_basket_identity_apply(wyhash(request.data(), request.size(), 0))) {
    ui_message_wait("Could not start a secure checkout", kNoticeWaitMs);
    return false;
  }
  if (!store_checkout_request_write(&request, store_basket_id(), country, static_cast<uint64_t>(total), currency) ||
      !file_write_atomic(kStoreRequestFile, request.data(), request.size())) {
    return false;
  }
  static const char kCreating[] = "Creating your order...";
  ui_message_box(kCreating, sizeof kCreating - 1);
  store_script_checkout();
  size_t length = 0;
  std::unique_ptr<char[]> answer = store_read_file(kStoreResponseFile, kCheckoutResponseMax, &length);
  fs_remove(kStoreResponseFile);
  if (!answer) {
    char text[kToastTextMax + 1];
    std::snprintf(text, sizeof text, "Could not reach %s", kStoreHost);
    ui_message_wait(text, kNoticeWaitMs);
    return false;
  }
  static CheckoutAnswer reply;
  CheckoutAnswerKind kind = store_checkout_answer(answer.get(), length, method == kCheckoutBitcoin, &reply);
  if (kind == kAnswerNotJson) {
    ui_message_wait("Checkout is not available yet on the server", kNoticeWaitMs);
    return false;
  }
  if (kind == kAnswerFailed) {
    ui_message_wait(reply.failed, kFailureWaitMs);
    return false;
  }
  std::string_view title = count > 0 ? std::string_view(store_catalog().items[indexes[0]].title) : std::string_view();
  if (!store_orders_append(reply.order_id, reply.view_key, title)) {
    ui_message_wait("Could not save the order, so payment did not start. Check storage.", kFailureWaitMs);
    return false;
  }
  bool paid = store_invoice_watch(reply.order_id, reply.view_key, reply.pay_url, price, method == kCheckoutBitcoin,
                                  reply.invoice_id);
  if (paid || store_invoice_expired()) store_basket_identity_clear();
  return paid;
}
