// The checkout on the test platform, with the recording shell hook playing
// the store script's answers: the request byte for byte (and read back by
// python3's json when its strings hold quotes, backslashes and control
// bytes), the basket identity, every failure's words, and the basket
// screen.
#include "store/checkout.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "display/text.h"
#include "store/basket.h"
#include "store/orders.h"
#include "store/payment.h"
#include "store/store_catalog.h"
#include "store/store_script.h"
#include "store/store_session.h"
#include "support/run_command.h"
#include "support/screen_test.h"

namespace fs = std::filesystem;

namespace {

const std::string kScript = "sh /mnt/us/fv/bin/fv-store.sh";

// Items in title order: 0 "A first" (A1, 499 EUR), 1 "B second" (B2, 1200
// EUR), 2 "C third" (a sku of quotes, a backslash and a control byte, 1, no
// currency: euros), 3 "D fourth" (D4, 1200 USD).
const char kCatalog[] =
    R"({"skus":{"a":{"sku":"A1","format":"ebook","title":"A first","priceCents":499,"currency":"EUR"},)"
    R"("b":{"sku":"B2","format":"ebook","title":"B second","priceCents":1200,"currency":"EUR"},)"
    R"("c":{"sku":"q\"b\\c\u0001","format":"ebook","title":"C third","priceCents":1},)"
    R"("d":{"sku":"D4","format":"ebook","title":"D fourth","priceCents":1200,"currency":"USD"}}})";

class Checkout : public StoreSession {
 protected:
  void SetUp() override {
    StoreSession::SetUp();
    ASSERT_TRUE(store_catalog_load_bytes(kCatalog, sizeof kCatalog - 1));
    store_basket_clear();
    store_basket_identity() = StoreBasketIdentity{};
    store_basket_random_source(nullptr);
    app_state().screen = kScreenStore;
  }
  void TearDown() override {
    store_basket_random_source(nullptr);
    store_basket_identity() = StoreBasketIdentity{};
    store_basket_clear();
    app_state().screen = kScreenHome;
    StoreSession::TearDown();
  }
  // "Pay with" row, then "I agree".
  void pay_with(int method) {
    row(method);
    tap(kW - 200, kH - 175);
  }
  // The store's answer to "checkout".
  void answer(const std::string& json) { fake_shell_answer({" checkout", 0, {{kStoreResponseFile, json}}}); }
  std::string request() { return data.read(kStoreRequestFile); }
  std::string basket_id() {
    std::smatch m;
    std::string r = request();
    return std::regex_search(r, m, std::regex("\"basketId\":\"([0-9a-f]{32})\"")) ? m[1].str() : "";
  }
  std::string toast() { return frame_text(kH - 400, kH); }
  // A checkout left at the payment screen with Cancel: the basket id it sent.
  std::string cancelled_checkout(int method, const uint16_t* items, uint64_t count) {
    pay_with(method);
    tap(500, 1300);  // the payment screen: Cancel
    EXPECT_FALSE(store_checkout(items, count));
    return basket_id();
  }
  const uint16_t kAB[2] = {0, 1};
};

}  // namespace

// Items A1 and B2 with Bitcoin: the request's exact bytes; with no answer
// from the store, "Could not reach velloran.example".
TEST_F(Checkout, RequestBytes) {
  pay_with(0);
  EXPECT_FALSE(store_checkout(kAB, 2));
  EXPECT_TRUE(std::regex_match(
      request(), std::regex(R"(\{"method":"btcpay","items":\[\{"sku":"A1","qty":1\},\{"sku":"B2","qty":1\}\],)"
                            R"("basketId":"[0-9a-f]{32}","digitalConsent":true,"address":\{"country":"PT"\},)"
                            R"("locale":"en","acceptedTotalCents":1699,"acceptedCurrency":"EUR"\})")))
      << request();
  EXPECT_EQ(fake_shell_commands(), std::vector<std::string>{kScript + " checkout >/dev/null 2>&1"});
  expect_has(toast(), "Could not reach velloran.example");
  EXPECT_EQ(platform_test_remaining(), 0);
}

// Strings with quotes, backslashes and control bytes: python3's json reads
// the request back to the very same values; "store-country" rules.
TEST_F(Checkout, EscapedStringsReadBack) {
  struct Case {
    const char* file;  // null: no file
    const char* country;
  } cases[] = {{"\"}", "\\\"}"}, {"de\n", "de"}, {"DEU", "PT"}, {nullptr, "PT"}, {"x y\n", "PT"}};
  for (const Case& c : cases) {
    if (c.file) {
      data.write(kStoreCountryFile, c.file);
    } else {
      fs::remove(data.host(kStoreCountryFile));
    }
    const uint16_t items[] = {2, 0};
    pay_with(1);
    EXPECT_FALSE(store_checkout(items, 2));
    std::string path = data.host(kStoreRequestFile);
    std::string got = run_output("python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); "
                                 "print(json.dumps([d[\"method\"], [i[\"sku\"] for i in d[\"items\"]], "
                                 "d[\"address\"][\"country\"], d[\"acceptedTotalCents\"]]))' '" + path + "'");
    EXPECT_EQ(got, std::string("[\"stripe\", [\"q\\\"b\\\\c\\u0001\", \"A1\"], \"") + c.country + "\", 500]\n")
        << request();
  }
}

// The same items and method reuse the basket id (in memory, and from the
// file after a restart); another method or other items make a new one; the
// file's line "12_345 abc" means hash 12345 and id abc.
TEST_F(Checkout, BasketIdentity) {
  answer(R"({"orderId":"O1","viewKey":"K1","payUrl":"https://pay.velloran.example/c/1"})");
  std::string first = cancelled_checkout(0, kAB, 2);
  ASSERT_EQ(first.size(), 32u);
  EXPECT_EQ(data.read(kStoreBasketFile).substr(data.read(kStoreBasketFile).find(' ') + 1), first + "\n");
  EXPECT_EQ(cancelled_checkout(0, kAB, 2), first);
  store_basket_identity() = StoreBasketIdentity{};  // a restart: the id comes from the file
  EXPECT_EQ(cancelled_checkout(0, kAB, 2), first);
  std::string card = cancelled_checkout(1, kAB, 2);
  EXPECT_NE(card, first);
  const uint16_t one[] = {0};
  EXPECT_NE(cancelled_checkout(1, one, 1), card);

  StoreBasketIdentity parsed{};
  store_basket_identity_parse("12_345 abc\n", &parsed);
  EXPECT_EQ(parsed.hash, 12345u);
  EXPECT_STREQ(parsed.id, "abc");
  store_basket_identity_parse("+7  " + std::string(40, 'f'), &parsed);
  EXPECT_EQ(parsed.hash, 7u);
  EXPECT_EQ(std::string(parsed.id), std::string(32, 'f'));
  for (const char* junk : {"", "garbage", "-5 x", "99999999999999999999 y"}) {
    store_basket_identity_parse(junk, &parsed);
    EXPECT_EQ(parsed.hash, 0u) << junk;
  }
  char line[kBasketFileLineSize];
  EXPECT_EQ(store_basket_file_line(line, 12345, "abc"), "12345 abc\n");
  const uint8_t bytes[16] = {0x00, 0x01, 0xab, 0xff, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90, 0xa0, 0xb0, 0xc0};
  store_basket_id_new(bytes);
  EXPECT_STREQ(store_basket_id(), "0001abff102030405060708090a0b0c0");
  EXPECT_EQ(platform_test_remaining(), 0);
}

// A paid order (the watch's "ready") clears the identity and its file; a
// card payment never asks for an invoice; a path payUrl is shown on the
// store's origin.
TEST_F(Checkout, PaidCardOrderAndPayLinks) {
  answer(R"({"orderId":"O2","viewKey":"K2","payUrl":"/pay/2","checkoutUrl":"https://pay.velloran.example/i/INV2"})");
  pay_with(1);
  tap(500, 1300);
  EXPECT_FALSE(store_checkout(kAB, 2));
  for (const std::string& c : fake_shell_commands()) EXPECT_EQ(c.find(" invoice "), std::string::npos) << c;
  std::string png = data.root() + "/pay.png";
  ASSERT_TRUE(fb_save_png(png.c_str()));
  EXPECT_EQ(run_output("zbarimg --raw -q '" + png + "' 2>/dev/null"), "https://velloran.example/pay/2\n");
  EXPECT_NE(data.read(kOrdersPath).find("O2\tK2\t"), std::string::npos);
  EXPECT_TRUE(data.exists(kStoreBasketFile));

  fake_shell_reset();
  answer(R"({"orderId":"O3","viewKey":"K3","payUrl":"https://pay.velloran.example/c/3","checkoutUrl":"https://pay.velloran.example/i/INV3"})");
  fake_shell_answer({" watch ", 0, {{kStorePayStateFile, "ready\n"}}});
  pay_with(0);
  tap(500, 700);  // ends the "Paid. Open Orders..." wait (no order file answers)
  EXPECT_TRUE(store_checkout(kAB, 2));
  EXPECT_FALSE(data.exists(kStoreBasketFile));
  EXPECT_STREQ(store_basket_id(), "");
  std::vector<std::string> commands = fake_shell_commands();
  ASSERT_GE(commands.size(), 3u);
  EXPECT_EQ(commands[1], kScript + " invoice 'INV3' >/dev/null 2>&1");
  EXPECT_EQ(commands[2], kScript + " watch 'O3' 'K3' - >/dev/null 2>&1 &");  // the invoice did not parse
}

// Every failure of the table in its words; a stale answer from an earlier
// order is never read; menus declined and bad totals end in silence.
TEST_F(Checkout, FailuresInTheirWords) {
  struct Case {
    const char* answer;  // null: the script writes nothing
    const char* words;
  } cases[] = {
      {nullptr, "Could not reach velloran.example"},
      {"", "Checkout is not available yet on the server"},
      {"not json", "Checkout is not available yet on the server"},
      {"[1,2]", "Checkout is not available yet on the server"},
      {R"({"orderId":"O","viewKey":"K","payUrl":"","error":"Out of stock"})", "Checkout failed: Out of stock"},
      {R"({"orderId":"O","viewKey":"K","error":7})", "Checkout failed: unknown error"},
      {R"({"viewKey":"K","payUrl":"/p"})", "Checkout failed: unknown error"},
  };
  for (const Case& c : cases) {
    fake_shell_reset();
    data.write(kStoreResponseFile, R"({"orderId":"STALE","viewKey":"K","payUrl":"/p"})");
    if (c.answer) answer(c.answer);
    pay_with(0);
    EXPECT_FALSE(store_checkout(kAB, 2)) << c.words;
    expect_has(toast(), c.words);
    EXPECT_FALSE(data.exists(kStoreResponseFile));
  }
  EXPECT_EQ(data.read(kOrdersPath).find("STALE"), std::string::npos);

  // An error of 103 bytes does not fit the 120-byte text: the toast is empty.
  fake_shell_reset();
  answer("{\"orderId\":\"O\",\"viewKey\":\"K\",\"error\":\"" + std::string(103, 'e') + "\"}");
  pay_with(0);
  EXPECT_FALSE(store_checkout(kAB, 2));
  EXPECT_EQ(toast().find("Checkout failed"), std::string::npos);
  char text[kCheckoutFailedSize];
  EXPECT_STREQ(store_checkout_failed_text(text, std::string(102, 'e')), ("Checkout failed: " + std::string(102, 'e')).c_str());

  // The order cannot be saved: "orders.tsv" is a folder.
  fake_shell_reset();
  fs::create_directories(data.host(kOrdersPath));
  answer(R"({"orderId":"O4","viewKey":"K4","payUrl":"/p"})");
  pay_with(0);
  EXPECT_FALSE(store_checkout(kAB, 2));
  expect_has(toast(), "Could not save the order, so payment did not start. Check storage.");
  fs::remove(data.host(kOrdersPath));

  // No random source for a new id.
  fake_shell_reset();
  store_basket_identity_clear();
  store_basket_random_source("/nonexistent/urandom");
  pay_with(0);
  EXPECT_FALSE(store_checkout(kAB, 2));
  expect_has(toast(), "Could not start a secure checkout");
  EXPECT_TRUE(fake_shell_commands().empty());
  store_basket_random_source(nullptr);

  // "Cancel" in "Pay with", Back, and a consent declined: nothing happens.
  row(2);
  EXPECT_FALSE(store_checkout(kAB, 2));
  back();
  EXPECT_FALSE(store_checkout(kAB, 2));
  row(0);
  tap(200, kH - 175);
  EXPECT_FALSE(store_checkout(kAB, 2));
  EXPECT_TRUE(fake_shell_commands().empty());
  EXPECT_EQ(platform_test_remaining(), 0);
}

TEST_F(Checkout, TotalsThatCannotBeOffered) {
  const char kBig[] =
      R"({"skus":{"a":{"sku":"A","format":"ebook","title":"A","priceCents":9223372036854775807},)"
      R"("b":{"sku":"B","format":"ebook","title":"B","priceCents":1},"c":{"sku":"C","format":"ebook","title":"C","priceCents":-5}}})";
  ASSERT_TRUE(store_catalog_load_bytes(kBig, sizeof kBig - 1));
  const uint16_t overflow[] = {0, 1};
  const uint16_t negative[] = {1, 2};
  // Nothing is offered, and the buyer is told which item stands in the way.
  tap(500, 700);
  EXPECT_FALSE(store_checkout(overflow, 2));
  expect_has(toast(), "cannot be paid");
  expect_has(toast(), "\"B\" is too large");
  tap(500, 700);
  EXPECT_FALSE(store_checkout(negative, 2));
  expect_has(toast(), "\"C\" is below zero");
  EXPECT_TRUE(fake_shell_commands().empty());
  EXPECT_FALSE(data.exists(kStoreRequestFile));
  // The basket says so where its total would stand, and Checkout says it again.
  store_basket_add(2);
  back();
  store_basket_screen();
  expect_has(frame_text(kH - 290, kH - 190), "cannot be paid");
  EXPECT_EQ(platform_test_remaining(), 0);
}

// What the store answers is used only when it is sound: a pay link on the
// store's or the payment service's host, or a path on the store; an order
// id and key that can be recorded; an invoice id that fits whole.
TEST(CheckoutAnswer, OnlySoundAnswersAreUsed) {
  struct Case {
    std::string pay;
    const char* shown;  // null: the checkout fails
  } links[] = {
      {"https://pay.velloran.example/c/1", "https://pay.velloran.example/c/1"},
      {"https://WWW.velloran.example/p?x=1", "https://WWW.velloran.example/p?x=1"},
      {"https://velloran.example:443/p", "https://velloran.example:443/p"},
      {"/pay/2", "https://velloran.example/pay/2"},
      {"@evil.example/pay", nullptr},
      {"https://evil.example/pay", nullptr},
      {"https://velloran.example@evil.example/pay", nullptr},
      {"https://velloran.example.evil.example/pay", nullptr},
      {"https://velloran.example:8443/pay", nullptr},
      {"http://velloran.example/pay", nullptr},
      {"https://velloran.example/pay now", nullptr},
      {"javascript:alert(1)", nullptr},
      {"pay/3", nullptr},
  };
  static CheckoutAnswer answer;
  for (const Case& c : links) {
    std::string text = R"({"orderId":"O1","viewKey":"K1","payUrl":")" + c.pay + "\"}";
    CheckoutAnswerKind kind = store_checkout_answer(text.data(), text.size(), false, &answer);
    if (c.shown) {
      EXPECT_EQ(kind, kAnswerOk) << c.pay;
      EXPECT_STREQ(answer.pay_url, c.shown);
    } else {
      EXPECT_EQ(kind, kAnswerFailed) << c.pay;
      EXPECT_STREQ(answer.failed, "Checkout failed: the payment link is not the store's") << c.pay;
    }
  }
  for (const char* ids : {R"("orderId":"O\t1","viewKey":"K1")", R"("orderId":"O1","viewKey":"K\n1")",
                          R"("orderId":"O\r1","viewKey":"K1")", R"("orderId":"O\u00001","viewKey":"K1")"}) {
    std::string text = std::string("{") + ids + R"(,"payUrl":"/p"})";
    EXPECT_EQ(store_checkout_answer(text.data(), text.size(), false, &answer), kAnswerFailed) << ids;
    EXPECT_STREQ(answer.failed, "Checkout failed: the store's answer is malformed") << ids;
  }
  // An invoice id of 63 bytes is kept; one of 64 would be cut into another
  // invoice's: none, and the pay link is shown instead.
  for (size_t n : {63u, 64u}) {
    std::string id(n, 'i');
    std::string text = R"({"orderId":"O1","viewKey":"K1","payUrl":"/p","checkoutUrl":"https://pay.velloran.example/i/)" +
                       id + "\"}";
    ASSERT_EQ(store_checkout_answer(text.data(), text.size(), true, &answer), kAnswerOk);
    EXPECT_EQ(std::string(answer.invoice_id), n == 63 ? id : "") << n;
  }
}

// A pay link off the store's hosts fails the checkout in its words: no
// order is recorded and no payment screen shows it.
TEST_F(Checkout, AForeignPayLinkFailsTheCheckout) {
  answer(R"({"orderId":"O8","viewKey":"K8","payUrl":"@evil.example/pay"})");
  pay_with(0);
  tap(500, 700);  // ends the message
  EXPECT_FALSE(store_checkout(kAB, 2));
  expect_has(toast(), "the payment link is not the store's");
  EXPECT_FALSE(data.exists(kOrdersPath));
  for (const std::string& c : fake_shell_commands()) EXPECT_EQ(c.find(" watch "), std::string::npos) << c;
  fake_shell_reset();
  answer(R"({"orderId":"O\t9","viewKey":"K9","payUrl":"/p"})");
  pay_with(0);
  tap(500, 700);
  EXPECT_FALSE(store_checkout(kAB, 2));
  expect_has(toast(), "the store's answer is malformed");
  EXPECT_FALSE(data.exists(kOrdersPath));
  EXPECT_EQ(platform_test_remaining(), 0);
}

// Prices are charged in the currency they are shown in: a dollar basket
// shows and asks for dollars; a basket of two currencies cannot check out
// and says so.
TEST_F(Checkout, PricesInTheirOwnCurrency) {
  const uint16_t dollars[] = {3};
  store_basket_add(3);
  back();
  store_basket_screen();
  std::string total = frame_text(kH - 290, kH - 200);
  expect_has(total, "Total $12.00");
  EXPECT_EQ(total.find("\xe2\x82\xac"), std::string::npos) << total;

  pay_with(1);
  tap(500, 1300);  // the payment screen: Cancel
  answer(R"({"orderId":"O9","viewKey":"K9","payUrl":"https://pay.velloran.example/c/9"})");
  EXPECT_FALSE(store_checkout(dollars, 1));
  EXPECT_NE(request().find(R"("acceptedTotalCents":1200,"acceptedCurrency":"USD"})"), std::string::npos) << request();

  fake_shell_reset();
  fs::remove(data.host(kStoreRequestFile));
  const uint16_t mixed[] = {0, 3};
  tap(500, 700);  // ends the message
  EXPECT_FALSE(store_checkout(mixed, 2));
  expect_has(toast(), "more than one currency");
  EXPECT_TRUE(fake_shell_commands().empty());
  EXPECT_FALSE(data.exists(kStoreRequestFile));
  char currency[kBasketCurrencySize];
  EXPECT_FALSE(store_basket_currency(mixed, 2, currency));
  const uint16_t euros[] = {0, 2};  // "EUR" and none
  EXPECT_TRUE(store_basket_currency(euros, 2, currency));
  EXPECT_STREQ(currency, "EUR");
  EXPECT_EQ(platform_test_remaining(), 0);
}

// Any other currency is written out as the store sent it, on every page
// that shows the price (basket, consent, payment), and the request accepts
// that very code: what is shown is what is charged.
TEST_F(Checkout, AnyOtherCurrencyIsShownAndChargedAsSent) {
  const char json[] =
      R"({"skus":{"g":{"sku":"G1","format":"ebook","title":"G pounds","priceCents":1200,"currency":"GBP"},)"
      R"("u":{"sku":"U1","format":"ebook","title":"U lower","priceCents":1200,"currency":"usd"},)"
      R"("e":{"sku":"E1","format":"ebook","title":"W long code","priceCents":1200,"currency":"EURO"}}})";
  ASSERT_TRUE(store_catalog_load_bytes(json, sizeof json - 1));
  for (uint16_t i : {0, 1, 2}) {
    const char* code = store_catalog().items[i].currency;
    const std::string shown = std::string("Total 12.00 ") + code;
    store_basket_clear();
    store_basket_add(i);
    back();
    store_basket_screen();
    std::string total = frame_text(kH - 290, kH - 200);
    expect_has(total, shown);
    EXPECT_EQ(total.find("\xe2\x82\xac"), std::string::npos) << total;

    row(0);              // Bitcoin / Lightning
    tap(200, kH - 175);  // Cancel on the consent page, which stays drawn
    EXPECT_FALSE(store_checkout(&i, 1));
    expect_has(frame_text(250, 360), shown);

    fake_shell_reset();
    answer(R"({"orderId":"O5","viewKey":"K5","payUrl":"https://pay.velloran.example/c/5"})");
    pay_with(1);
    tap(500, 1300);  // the payment screen, which stays drawn: Cancel
    EXPECT_FALSE(store_checkout(&i, 1));
    expect_has(frame_text(990, 1100), shown);
    EXPECT_NE(request().find(std::string(R"("acceptedTotalCents":1200,"acceptedCurrency":")") + code + "\"}"),
              std::string::npos)
        << request();
  }
  // Pounds beside dollars in lower case: no sum in either, the basket says why.
  store_basket_clear();
  store_basket_add(0);
  store_basket_add(1);
  back();
  store_basket_screen();
  std::string mixed = frame_text(kH - 300, kH - 186);
  expect_has(mixed, "more than one currency");
  EXPECT_EQ(mixed.find("Total"), std::string::npos) << mixed;
  EXPECT_EQ(platform_test_remaining(), 0);
}

// The consent page states the price in the basket's currency.
TEST_F(Checkout, ConsentShowsTheBasketsCurrency) {
  const uint16_t dollars[] = {3};
  row(0);              // Bitcoin / Lightning
  tap(200, kH - 175);  // Cancel on the consent page, which stays drawn
  EXPECT_FALSE(store_checkout(dollars, 1));
  expect_has(frame_text(250, 360), "Total $12.00");
  EXPECT_TRUE(fake_shell_commands().empty());
}

TEST(CheckoutConsent, Bands) {
  EXPECT_EQ(store_consent_hit(500, 100, 1072, 1448), kConsentDecline);
  EXPECT_EQ(store_consent_hit(600, 1250, 1072, 1448), kConsentAgree);
  EXPECT_EQ(store_consent_hit(536, 1250, 1072, 1448), kConsentDecline);
  EXPECT_EQ(store_consent_hit(600, 1198, 1072, 1448), kConsentNone);
  EXPECT_EQ(store_consent_hit(600, 1348, 1072, 1448), kConsentNone);
  EXPECT_EQ(store_consent_hit(600, 700, 1072, 1448), kConsentNone);
}

// The basket: the total in the items' currency, "Remove" of the first of
// three keeps the others in order, a tap below the last row does nothing,
// Back leaves; an empty basket says so.
TEST_F(Checkout, BasketScreen) {
  for (uint16_t i : {0, 1, 2}) store_basket_add(i);
  tap(kW - 100, 226 + 66);  // Remove on row 0
  tap(kW - 100, 226 + 5 * 132);  // below the last row
  back();
  store_basket_screen();
  ASSERT_EQ(store_basket().count, 2u);
  EXPECT_EQ(store_basket().items[0], 1);
  EXPECT_EQ(store_basket().items[1], 2);
  std::string total = frame_text(kH - 290, kH - 200);
  expect_has(total, "Total");
  expect_has(total, "12.01");
  EXPECT_EQ(total.find('$'), std::string::npos) << total;

  store_basket_clear();
  back();
  store_basket_screen();
  expect_has(frame_text(250, 350), "Your basket is empty.");
  EXPECT_EQ(platform_test_remaining(), 0);
}

// Ink in the frame's box [x0, x1) x [y0, y1): a pixel darker than 128.
bool ink_in(int x0, int y0, int x1, int y1) {
  const Framebuffer& fb = fb_state();
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++)
      if (fb.pixels[y * fb.width + x] < 128) return true;
  return false;
}

// A full basket pages its rows (Page Down, the pager's halves): no row is
// drawn under the total or the Checkout button, and "Remove" acts on the
// row of the page shown. A long price keeps clear of "Remove" and the title
// of the price.
TEST_F(Checkout, AFullBasketPagesAndLongPricesKeepTheirRoom) {
  std::string json = R"({"skus":{)";
  for (int i = 1; i <= 30; i++) {
    char entry[200];
    std::snprintf(entry, sizeof entry, R"(%s"s%02d":{"sku":"S%02d","format":"ebook","title":"Book %02d %s","priceCents":%s})",
                  i > 1 ? "," : "", i, i, i, i == 1 ? "with a title long enough to reach the price" : "",
                  i == 1 ? "922337203685477580" : "100");
    json += entry;
  }
  json += "}}";
  ASSERT_TRUE(store_catalog_load_bytes(json.data(), json.size()));
  for (uint16_t i = 0; i < 30; i++) ASSERT_TRUE(store_basket_add(i));
  int per = store_basket_rows_per_page(kH);
  EXPECT_EQ(per, 6);
  // The rows end above the pager, which stands above the total.
  EXPECT_LE(226 + per * 132, kH - 340);
  back();
  store_basket_screen();
  std::string first = frame_text(226, 226 + per * 132);
  expect_has(first, "Book 06");
  EXPECT_EQ(first.find("Book 07"), std::string::npos) << first;
  std::string pager = frame_text(kH - 340, kH - 260);
  EXPECT_TRUE(std::regex_search(pager, std::regex("1 ?o.*5"))) << pager;
  // Nothing between the last row's rule and the pager.
  EXPECT_FALSE(ink_in(0, 226 + per * 132 + 2, kW, kH - 340));
  // The long price: right of the title, left of "Remove", with room between.
  char price[kStorePriceTextSize];
  store_price_text(922337203685477580, "", price);
  float remove_x = kW - 48 - text_width("Remove", kStyleUi, 42);
  float price_x = remove_x - 24 - text_width(price, kStyleUiSemibold, 40);
  EXPECT_TRUE(ink_in(static_cast<int>(price_x), 260, static_cast<int>(price_x) + 40, 320));
  EXPECT_FALSE(ink_in(static_cast<int>(price_x) - 16, 260, static_cast<int>(price_x) - 1, 320));
  EXPECT_FALSE(ink_in(static_cast<int>(remove_x) - 16, 260, static_cast<int>(remove_x) - 1, 320));

  key_press(kKeyNextPage);
  tap(kW - 100, 226 + 66);        // Remove on the second page's first row: "Book 07"
  tap(kW - 100, kH - 296);        // the pager's right half: the third page
  tap(100, kH - 296);             // and its left half: back to the second
  back();
  store_basket_screen();
  ASSERT_EQ(store_basket().count, 29u);
  EXPECT_EQ(std::string(store_catalog().items[store_basket().items[6]].title), "Book 08 ");
  std::string second = frame_text(226, 226 + per * 132);
  expect_has(second, "Book 08");
  pager = frame_text(kH - 340, kH - 260);
  EXPECT_TRUE(std::regex_search(pager, std::regex("2 ?o.*5"))) << pager;
  EXPECT_EQ(platform_test_remaining(), 0);
}

// A basket checkout that went through empties the basket; one cancelled
// keeps it.
TEST_F(Checkout, BasketCheckout) {
  for (uint16_t i : {0, 1}) store_basket_add(i);
  tap(500, kH - 120);  // Checkout
  row(2);              // "Cancel" in "Pay with"
  store_basket_screen();
  EXPECT_EQ(store_basket().count, 2u);

  answer(R"({"orderId":"O5","viewKey":"K5","payUrl":"https://pay.velloran.example/c/5"})");
  fake_shell_answer({" watch ", 0, {{kStorePayStateFile, "ready\n"}}});
  tap(500, kH - 120);
  pay_with(0);
  tap(500, 700);  // ends the "Paid. Open Orders..." wait
  store_basket_screen();
  EXPECT_EQ(store_basket().count, 0u);
  EXPECT_EQ(platform_test_remaining(), 0);
}

// An invoice that expired forgets the basket identity and its file, so the
// next checkout of the same items gets a new id; a payment screen left with
// Cancel keeps it.
TEST_F(Checkout, ExpiredInvoiceClearsTheIdentity) {
  answer(R"({"orderId":"O6","viewKey":"K6","payUrl":"https://pay.velloran.example/c/6"})");
  fake_shell_answer({" watch ", 0, {{kStorePayStateFile, "expired\n"}}});
  pay_with(0);
  EXPECT_FALSE(store_checkout(kAB, 2));
  std::string expired = basket_id();
  ASSERT_EQ(expired.size(), 32u);
  EXPECT_FALSE(data.exists(kStoreBasketFile));
  EXPECT_STREQ(store_basket_id(), "");

  fake_shell_reset();
  answer(R"({"orderId":"O7","viewKey":"K7","payUrl":"https://pay.velloran.example/c/7"})");
  std::string next = cancelled_checkout(0, kAB, 2);
  EXPECT_EQ(next.size(), 32u);
  EXPECT_NE(next, expired);
  EXPECT_STREQ(store_basket_id(), next.c_str());
  EXPECT_TRUE(data.exists(kStoreBasketFile));
  EXPECT_EQ(platform_test_remaining(), 0);
}
