// The checkout. See checkout.h.
#include "store/checkout.h"

#include <rapidjson/document.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "app/app_state.h"
#include "app/appearance.h"
#include "app/event_code.h"
#include "display/framebuffer.h"
#include "display/text.h"
#include "platform/atomic_file.h"
#include "platform/file_handle.h"
#include "platform/paths.h"
#include "reader/wyhash.h"
#include "store/basket.h"
#include "store/hosts.h"
#include "store/orders.h"
#include "store/payment.h"
#include "store/store_catalog.h"
#include "store/store_script.h"
#include "ui/header.h"
#include "ui/list_menu.h"
#include "ui/text.h"
#include "ui/text_fit.h"
#include "ui/toast.h"

namespace {

constexpr int kMargin = 48;
constexpr int32_t kFailureWaitMs = 4000;
constexpr int32_t kNoticeWaitMs = 3000;
constexpr const char kConsent[] =
    "I request immediate access to my digital items and acknowledge that I lose my 14-day right of withdrawal once "
    "the download begins.";

void toast_wait(const char* text, int32_t ms) { ui_message_wait(text, std::strlen(text), ms); }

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
    if (event_code_handle(&r) != kEventTap) return false;
    ConsentHit hit = store_consent_hit(static_cast<int>(r.x), static_cast<int>(r.y), screen_width(), screen_height());
    if (hit != kConsentNone) return hit == kConsentAgree;
  }
}

}  // namespace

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
                                  uint64_t total_cents) {
  std::string rest = "],\"basketId\":";
  store_json_string(&rest, basket_id);
  rest += ",\"digitalConsent\":true,\"address\":{\"country\":";
  store_json_string(&rest, country);
  char tail[96];
  std::snprintf(tail, sizeof tail, "},\"locale\":\"en\",\"acceptedTotalCents\":%" PRIu64 ",\"acceptedCurrency\":\"EUR\"}",
                total_cents);
  rest += tail;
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
  if (pay.substr(0, 4) == "http") {
    pay.copy(answer->pay_url, pay.size());
  } else {
    store_absolute_url(answer->pay_url, sizeof answer->pay_url, pay);
  }
  std::string_view checkout_url = answer_string(doc, "checkoutUrl");
  if (bitcoin && checkout_url.substr(0, std::strlen(kPaymentInvoicePrefix)) == kPaymentInvoicePrefix) {
    std::string_view id = checkout_url.substr(checkout_url.rfind('/') + 1);
    id.substr(0, kCheckoutInvoiceIdMax).copy(answer->invoice_id, kCheckoutInvoiceIdMax);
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
  app_state().refresh_mode = 4;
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
  // An overflowing or negative total cannot be offered: the request states
  // an unsigned total.
  int64_t total = 0;
  if (!store_basket_total(indexes, count, &total) || total < 0) return false;
  char price[kStorePriceTextSize];
  store_price_text(total, "EUR", price);
  CheckoutMethod method;
  if (!choose_method(&method) || !consent(price)) return false;
  char country[3];
  store_checkout_country(country);
  std::string request;
  if (!store_checkout_request_head(&request, method, indexes, count)) return false;
  if (!store_basket_identity_apply(wyhash(request.data(), request.size(), 0))) {
    toast_wait("Could not start a secure checkout", kNoticeWaitMs);
    return false;
  }
  if (!store_checkout_request_write(&request, store_basket_id(), country, static_cast<uint64_t>(total)) ||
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
    toast_wait(text, kNoticeWaitMs);
    return false;
  }
  static CheckoutAnswer reply;
  CheckoutAnswerKind kind = store_checkout_answer(answer.get(), length, method == kCheckoutBitcoin, &reply);
  if (kind == kAnswerNotJson) {
    toast_wait("Checkout is not available yet on the server", kNoticeWaitMs);
    return false;
  }
  if (kind == kAnswerFailed) {
    toast_wait(reply.failed, kFailureWaitMs);
    return false;
  }
  std::string_view title = count > 0 ? std::string_view(store_catalog().items[indexes[0]].title) : std::string_view();
  if (!store_orders_append(reply.order_id, reply.view_key, title)) {
    toast_wait("Could not save the order, so payment did not start. Check storage.", kFailureWaitMs);
    return false;
  }
  bool paid = store_invoice_watch(reply.order_id, reply.view_key, reply.pay_url, price, method == kCheckoutBitcoin,
                                  reply.invoice_id);
  if (paid || store_invoice_expired()) store_basket_identity_clear();
  return paid;
}
