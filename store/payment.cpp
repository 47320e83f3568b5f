// Invoice, payment screen and payment watch. See payment.h.
#include "store/payment.h"

#include <rapidjson/document.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "display/framebuffer.h"
#include "display/text.h"
#include "platform/file_handle.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "store/orders.h"
#include "store/store_catalog.h"
#include "store/store_script.h"
#include "ui/app_state.h"
#include "ui/appearance.h"
#include "ui/header.h"
#include "ui/text_fit.h"
#include "ui/toast.h"
#include "ui/wait.h"

namespace {

constexpr int kMargin = 48;
constexpr int kLeaveTop = 1285;
constexpr int kLeaveBottom = 1417;
constexpr int kSwitchTop = 1156;
constexpr int kSwitchBottom = 1281;
constexpr size_t kAmountSize = 96;
constexpr int32_t kOutcomeWaitMs = 4000;

bool g_expired = false;
StorePayStatus g_status_shown = kPayWaiting;
void (*g_poll_hook)() = nullptr;

void draw_centred(const char* text, int style, int size, int baseline) {
  text_draw(text, style, size, (screen_width() - text_width(text, style, size)) / 2, static_cast<float>(baseline));
}

bool switch_shown(const StoreInvoice* invoice, StorePayStatus status) {
  return invoice && invoice->onchain[0] && status == kPayWaiting;
}

}  // namespace

bool store_invoice_parse(const char* text, size_t length, StoreInvoice* invoice) {
  *invoice = StoreInvoice{};
  rapidjson::Document doc;
  doc.Parse<rapidjson::kParseIterativeFlag>(text, length);
  if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("invoiceBitcoinUrl")) return false;
  const rapidjson::Value& url_value = doc["invoiceBitcoinUrl"];
  if (!url_value.IsString() || url_value.GetStringLength() < 10) return false;
  std::string_view url(url_value.GetString(), url_value.GetStringLength());
  size_t at = url.find("lightning=");
  if (at == std::string_view::npos) return false;
  std::string_view value = url.substr(at + 10);
  value = value.substr(0, value.find('&'));
  if (value.size() < kInvoiceLightningMin || value.size() >= kInvoiceLightningSize) return false;
  // A NUL inside would cut the code shown to pay short of what was checked.
  if (value.find('\0') != std::string_view::npos) return false;
  static const char kPrefix[] = "lnbc";
  for (size_t i = 0; i < 4; i++) {
    if ((value[i] | 32) != kPrefix[i]) return false;
  }
  for (size_t i = 0; i < value.size(); i++) {
    char c = value[i];
    invoice->lightning[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
  }
  std::string_view onchain = url.substr(0, std::min(url.find("&pj="), url.find("&lightning=")));
  if (onchain.size() < kInvoiceOnchainSize) onchain.copy(invoice->onchain, onchain.size());
  if (doc.HasMember("due") && doc["due"].IsString() && doc["due"].GetStringLength() < kInvoiceDueSize) {
    std::memcpy(invoice->due, doc["due"].GetString(), doc["due"].GetStringLength());
  }
  return true;
}

bool store_invoice_expired() { return g_expired; }

void store_payment_poll_hook(void (*hook)()) { g_poll_hook = hook; }

StorePayStatus store_payment_status_shown() { return g_status_shown; }

StorePayWord store_pay_state_read() {
  char word[kPayStateMax + 1];
  std::string_view line = store_read_first_line(kStorePayStateFile, kPayStateMax, word);
  if (line == "seen") return kPayWordSeen;
  if (line == "settled") return kPayWordSettled;
  if (line == "ready") return kPayWordReady;
  if (line == "expired") return kPayWordExpired;
  if (line == "stopped") return kPayWordStopped;
  return kPayWordNone;
}

PaymentHit store_payment_hit(int y, bool switch_is_shown) {
  if (y < kHeaderBottom || (y >= kLeaveTop && y <= kLeaveBottom)) return kPaymentLeave;
  if (switch_is_shown && y >= kSwitchTop && y <= kSwitchBottom) return kPaymentSwitch;
  return kPaymentNone;
}

void store_payment_screen(const char* pay_link, std::string_view price, bool bitcoin, const StoreInvoice* invoice,
                          bool onchain, StorePayStatus status) {
  int w = screen_width();
  app_state().refresh_mode = kRefreshScreen;
  display_frame_begin(0);
  const char* title = status != kPayWaiting ? "Payment received"
                      : invoice            ? (onchain ? "Pay on-chain" : "Pay with Lightning")
                      : bitcoin            ? "Pay with Bitcoin"
                                           : "Pay with card";
  ui_draw_screen_header(title);
  char amount[kAmountSize];
  if (invoice && invoice->due[0]) {
    int n = std::snprintf(amount, sizeof amount, "%.*s  \xc2\xb7  %s sats", static_cast<int>(price.size()), price.data(),
                          invoice->due);
    if (n < 0 || static_cast<size_t>(n) >= sizeof amount) amount[0] = 0;
  } else {
    store_total_text(amount, sizeof amount, price);
  }
  if (status == kPayWaiting) {
    const char* code = invoice ? (onchain ? invoice->onchain : invoice->lightning) : pay_link;
    int qr_x = (w - kQrSize) / 2;
    if (fb_draw_qr(code, qr_x, kQrTop, kQrSize)) {
      // Exact black and white in dark mode too: a scanner needs them.
      fb_set_class_rect(qr_x - kQrMargin, kQrTop - kQrMargin, kQrSize + 2 * kQrMargin, kQrSize + 2 * kQrMargin, 1);
    } else {
      text_draw("Could not draw the QR code", kStyleUi, 54, kMargin, 500);
    }
    draw_centred(amount, kStyleUiSemibold, 64, 1062);
    const char* hint = !invoice ? "Scan with your phone and pay there. Your book arrives here."
                       : onchain ? "Scan with any Bitcoin wallet. Your book arrives after one confirmation."
                                 : "Scan with any Lightning wallet. Your book arrives the moment it is paid.";
    ui_draw_wrapped_text(hint, std::strlen(hint), 0, 40, kMargin, 1120, w - 2 * kMargin, 54);
    if (switch_shown(invoice, status)) {
      fb_rect_outline(kMargin, 1164, w - 2 * kMargin, 110, 2);
      draw_centred(onchain ? "Pay with Lightning instead" : "Pay on-chain instead", kStyleUi, 54, 1236);
    }
  } else {
    text_draw(amount, kStyleUiSemibold, 64, kMargin, 386);
    const char* words = status == kPaySeen
                            ? "We can see your payment. Your book arrives after one confirmation. You can keep this "
                              "screen open."
                            : "Bringing your book to the library.";
    ui_draw_wrapped_text(words, std::strlen(words), 0, 54, kMargin, 486, w - 2 * kMargin, 66);
  }
  fb_rect_outline(kMargin, 1292, w - 2 * kMargin, 110, 2);
  draw_centred(status == kPayWaiting ? "Cancel" : "Close", kStyleUi, 54, 1364);
}

bool store_invoice_watch(std::string_view order_id, std::string_view key, const char* pay_link,
                         std::string_view price, bool bitcoin, std::string_view invoice_id) {
  static StoreInvoice invoice;
  bool have_invoice = false;
  if (bitcoin && !invoice_id.empty()) {
    ui_message_box("Preparing your invoice...");
    if (store_script_invoice(invoice_id)) {
      size_t length = 0;
      std::unique_ptr<char[]> text = store_read_file(kStoreInvoiceFile, kInvoiceFileMax, &length);
      have_invoice = text && store_invoice_parse(text.get(), length, &invoice);
    }
  }
  // Stale answers from an earlier order must never be read for this one: an
  // order file left behind would deliver that order's books as this one's.
  fs_remove(kStoreInvoiceFile);
  fs_remove(kStorePayStateFile);
  fs_remove(kStoreOrderFile);
  store_script_watch(order_id, key, have_invoice ? invoice_id : std::string_view());
  const StoreInvoice* shown = have_invoice ? &invoice : nullptr;
  bool onchain = false;
  StorePayStatus status = kPayWaiting;
  g_expired = false;
  for (;;) {
    store_payment_screen(pay_link, price, bitcoin, shown, onchain, status);
    g_status_shown = status;
    appearance_apply(true);  // every redraw of this screen is a full refresh
    StorePayWord word = kPayWordNone;
    for (;;) {
      WaitResult r;
      EventCode code = input_wait_events(&r, kPayPollMs);
      // The wait has already imported and rescanned what arrived.
      if (code == kEventDocumentsChanged) code = kEventHandled;
      if (code != kEventTap && code != kEventTimeout && code != kEventHandled) code = event_code_apply(&r);
      if (code == kEventHandled) break;
      if (code == kEventTap) {
        PaymentHit hit = store_payment_hit(static_cast<int>(r.y), switch_shown(shown, status));
        if (hit == kPaymentLeave) {
          store_watch_stop();
          return false;
        }
        if (hit == kPaymentSwitch) {
          onchain = !onchain;
          break;
        }
      }
      if (g_poll_hook) g_poll_hook();
      word = store_pay_state_read();
      if (word == kPayWordReady || word == kPayWordExpired || word == kPayWordStopped) break;
      StorePayStatus next = word == kPayWordSeen ? kPaySeen : word == kPayWordSettled ? kPayReceived : kPayWaiting;
      if (next != status) {
        status = next;
        break;
      }
    }
    if (word == kPayWordExpired) {
      g_expired = true;
      ui_message_wait("This invoice expired. If you already paid, open Orders and payments.", kOutcomeWaitMs);
      store_watch_stop();
      return false;
    }
    if (word == kPayWordStopped) {
      ui_message_box("Checking your order...");
      bool arrived = store_order_run(order_id, key);
      if (!arrived) ui_message_wait("This payment screen timed out. If you paid, open Orders and payments.", kOutcomeWaitMs);
      store_watch_stop();
      return arrived;
    }
    if (word == kPayWordReady) break;
  }
  if (status != kPayReceived) {
    store_payment_screen(pay_link, price, bitcoin, shown, onchain, kPayReceived);
    g_status_shown = kPayReceived;
    appearance_apply(false);
  }
  if (!store_order_complete(order_id, key) && !store_order_run(order_id, key)) {
    ui_message_wait("Paid. Open Orders and payments to download your book.", kOutcomeWaitMs);
  }
  store_watch_stop();
  return true;
}
