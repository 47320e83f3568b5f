// Invoices and the payment watch: real Lightning invoices and BIP21
// addresses (tests/fixtures/payment/make-invoices.sh) split into the QR
// codes' texts, the payment screens read back by zbarimg, and the watch on
// the fake clock with the store script's words written as it polls.
#include "store/payment.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "book/scan.h"
#include "display/framebuffer.h"
#include "library/new_books.h"
#include "library/view.h"
#include "store/orders.h"
#include "store/store_script.h"
#include "store/store_session.h"
#include "support/read_file.h"
#include "support/run_command.h"
#include "support/screen_test.h"
#include "ui/ui_state.h"

namespace {

const std::string kPayments = std::string(FOLIVEX_TEST_DIR) + "/fixtures/payment/";
const std::string kScript = "sh /mnt/us/fv/bin/fv-store.sh";

std::string fixture_line(const char* name) {
  std::string text = read_file(kPayments + name);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::string upper(std::string s) {
  for (char& c : s) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
  return s;
}

// A "store-invoice.json" answer carrying lightning in a BIP21 address.
std::string answer(const std::string& lightning, const std::string& due = "21000", const std::string& address = "") {
  std::string uri = (address.empty() ? fixture_line("readme.address") : address) + "?amount=0.0001&lightning=" +
                    lightning + "&pj=https://pay.velloran.example/pj/1";
  return "{\"invoiceBitcoinUrl\":\"" + uri + "\",\"due\":\"" + due + "\"}";
}

bool parse(const std::string& text, StoreInvoice* invoice) {
  return store_invoice_parse(text.data(), text.size(), invoice);
}

std::string zbar(const std::string& png) {
  return run_output("zbarimg --raw -q '" + png + "' 2>/dev/null");
}

// The satoshis a BIP21 address's "amount=" (bitcoins) asks for; -1 without one.
long long bip21_sats(const std::string& uri) {
  std::smatch m;
  if (!std::regex_search(uri, m, std::regex("[?&]amount=([0-9]+)(?:\\.([0-9]{1,8}))?(?:&|\\s|$)"))) return -1;
  std::string fraction = m[2].str();
  fraction.resize(8, '0');
  return std::stoll(m[1].str()) * 100000000 + std::stoll(fraction);
}

// The satoshis a BOLT11 invoice's amount asks for ("lnbc20u": 20
// micro-bitcoins); -1 when it names none or a fraction of a satoshi.
long long bolt11_sats(const std::string& invoice) {
  std::smatch m;
  std::string lower = invoice;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!std::regex_search(lower, m, std::regex("^lnbc([0-9]+)([munp]?)1"))) return -1;
  long long n = std::stoll(m[1].str());
  switch (m[2].str().empty() ? 'b' : m[2].str()[0]) {
    case 'b': return n * 100000000;
    case 'm': return n * 100000;
    case 'u': return n * 100;
    case 'n': return n % 10 ? -1 : n / 10;
    default: return n % 10000 ? -1 : n / 10000;
  }
}

// The satoshis the amount line shows ("€5.00  ·  2000 sats"); -1 without.
long long shown_sats(const std::string& text) {
  std::smatch m;
  if (!std::regex_search(text, m, std::regex("([0-9][0-9,]*) sats"))) return -1;
  return std::stoll(std::regex_replace(m[1].str(), std::regex(","), ""));
}

}  // namespace

TEST(StoreInvoice, SplitsLightningAndOnChain) {
  static StoreInvoice invoice;
  std::string readme = fixture_line("readme.lnbc");
  ASSERT_TRUE(parse(answer(readme), &invoice));
  EXPECT_EQ(std::string(invoice.lightning), upper(readme));
  EXPECT_EQ(std::string(invoice.onchain), fixture_line("readme.address") + "?amount=0.0001");
  EXPECT_STREQ(invoice.due, "21000");
  // In capitals, and up to 1599 characters; another network, 19 or 1600
  // characters fail.
  EXPECT_TRUE(parse(answer(upper(readme)), &invoice));
  std::string longest = fixture_line("long-1599.lnbc");
  ASSERT_EQ(longest.size(), 1599u);
  ASSERT_TRUE(parse(answer(longest), &invoice));
  EXPECT_EQ(std::string(invoice.lightning), upper(longest));
  for (const std::string& bad : {fixture_line("test.lntb"), fixture_line("long-1600.lnbc"), readme.substr(0, 19)}) {
    EXPECT_FALSE(parse(answer(bad), &invoice)) << bad.size();
    EXPECT_EQ(invoice.lightning[0], 0);
  }
  EXPECT_TRUE(parse(answer(readme.substr(0, 20)), &invoice));
  // The on-chain form only below 300 bytes; a due of 32 bytes or more is left out.
  std::string long_address = "bitcoin:" + std::string(300, '1');
  ASSERT_TRUE(parse(answer(readme, std::string(32, '9'), long_address), &invoice));
  EXPECT_STREQ(invoice.onchain, "");
  EXPECT_STREQ(invoice.due, "");
  for (const char* text : {"", "[]", "{}", "{\"invoiceBitcoinUrl\":7}", "{\"invoiceBitcoinUrl\":\"bitcoin:1\"}",
                           "{\"invoiceBitcoinUrl\":\"bitcoin:1BgGZ9tcN4rm9KBzDn7KprQz87SZ26SAMH\"}"}) {
    EXPECT_FALSE(store_invoice_parse(text, std::strlen(text), &invoice)) << text;
  }
}

TEST(StorePayment, HitBands) {
  EXPECT_EQ(store_payment_hit(100, true), kPaymentLeave);
  EXPECT_EQ(store_payment_hit(1285, false), kPaymentLeave);
  EXPECT_EQ(store_payment_hit(1417, false), kPaymentLeave);
  EXPECT_EQ(store_payment_hit(1418, false), kPaymentNone);
  EXPECT_EQ(store_payment_hit(1200, true), kPaymentSwitch);
  EXPECT_EQ(store_payment_hit(1200, false), kPaymentNone);
  EXPECT_EQ(store_payment_hit(1282, true), kPaymentNone);
}

class PaymentScreens : public ScreenShotTest {
 protected:
  std::string png(const std::string& name) { return data.root() + "/" + name + ".png"; }
};

// The codes read back: the upper-cased invoice, the on-chain address, the
// sample card link; the amount line with the sats, which both codes ask
// for; the pages after payment.
TEST_F(PaymentScreens, CodesAndWords) {
  ASSERT_FALSE(run_output("command -v zbarimg").empty()) << "zbarimg is missing";
  GreyImage ln = shot("payln");
  ASSERT_FALSE(ln.empty());
  EXPECT_EQ(zbar(png("payln")), upper(fixture_line("readme.lnbc")) + "\n");
  expect_has(text(ln, 0, 100, kShotWidth, 226), "Pay with Lightning");
  std::string ln_amount = text(ln, 0, 1010, kShotWidth, 1090);
  expect_has(ln_amount, "2000 sats");
  expect_has(text(ln, 0, 1170, kShotWidth, 1280), "Pay on-chain instead");
  GreyImage chain = shot("paychain");
  std::string chain_code = zbar(png("paychain"));
  EXPECT_EQ(chain_code, fixture_line("readme.address") + "?amount=0.00002\n");
  std::string chain_amount = text(chain, 0, 1010, kShotWidth, 1090);
  expect_has(chain_amount, "2000 sats");
  // Each code asks for the amount shown beside it.
  EXPECT_EQ(bolt11_sats(zbar(png("payln"))), shown_sats(ln_amount));
  EXPECT_EQ(bip21_sats(chain_code), shown_sats(chain_amount));
  EXPECT_EQ(bolt11_sats("lnbc20u1p"), 2000);
  EXPECT_EQ(bip21_sats("bitcoin:x?amount=0.0001"), 10000);
  GreyImage card = shot("paycard");
  EXPECT_EQ(zbar(png("paycard")), "https://pay.velloran.example/c/sample\n");
  expect_has(text(card, 0, 1000, kShotWidth, 1090), "Total");
  expect_has(text(card, 0, 1000, kShotWidth, 1090), "5.00");
  EXPECT_EQ(text(card, 0, 1150, kShotWidth, 1285).find("instead"), std::string::npos);
  data.write("/tmp/fv-mock-invoice.json", answer(fixture_line("readme.lnbc")));
  GreyImage seen = shot("payseen");
  expect_has(text(seen, 0, 100, kShotWidth, 226), "Payment received");
  expect_has(text(seen, 0, 330, kShotWidth, 700), "We can see your payment.");
  expect_has(text(seen, 0, 330, kShotWidth, 420), "21000 sats");
  GreyImage done = shot("paydone");
  expect_has(text(done, 0, 330, kShotWidth, 700), "Bringing your book to the library.");
  expect_has(text(done, 60, 1300, kShotWidth - 60, 1395), "Close");
}

namespace {

// The words the store script's watch writes, one per poll.
std::vector<std::string> g_words;
size_t g_next_word = 0;
std::vector<StorePayStatus> g_statuses;

void write_next_word() {
  g_statuses.push_back(store_payment_status_shown());
  if (g_next_word >= g_words.size()) return;
  if (FILE* f = fs_fopen(kStorePayStateFile, "wb")) {
    std::fputs(g_words[g_next_word++].c_str(), f);
    std::fclose(f);
  }
}

class PaymentWatch : public StoreSession {
 protected:
  void SetUp() override {
    StoreSession::SetUp();
    new_books_reset();
    ui_state().buy = true;
    g_words.clear();
    g_next_word = 0;
    g_statuses.clear();
    store_payment_poll_hook(write_next_word);
    // The watch's stop file, as the program leaves it at start.
    data.write(kStoreWatchStopFile, "");
    // The watch verb runs with no stop file in place.
    fake_shell_answer({" watch ", 0, {}, [this](const std::string&) { stop_present_at_watch = data.exists(kStoreWatchStopFile); }});
  }
  void TearDown() override {
    store_payment_poll_hook(nullptr);
    new_books_reset();
    StoreSession::TearDown();
  }
  bool watch(bool bitcoin = false, const char* invoice_id = "") {
    return store_invoice_watch("ord1", "key1", "https://pay.velloran.example/c/1", "\xe2\x82\xac" "5.00", bitcoin,
                               invoice_id);
  }
  bool stop_present_at_watch = true;
};

}  // namespace

// "seen" shows status 1; a word not in the table returns to the QR code;
// "settled" keeps polling; "ready" completes the order and shows the
// arrival box. The stop file is absent while the watch verb runs and
// present after.
TEST_F(PaymentWatch, WordsDriveTheScreen) {
  g_words = {"", "seen\n", "bogus", "settled\r\n", "settled", "ready"};
  fake_shell_answer({" download ", 0, {{kStorePathFile, "/mnt/us/documents/The Law.epub\n"}}});
  fake_shell_answer({" order ", 0, {{kStoreOrderFile, R"({"order":{"items":[{"title":"The Law"}],"downloads":[{"url":"/f/l.epub","title":"The Law"}]}})"}}});
  pause(10000);    // after the six polls
  tap(500, 700);   // leaves the arrival box (any tap: "Keep it in my library")
  EXPECT_TRUE(watch());
  EXPECT_FALSE(stop_present_at_watch);
  EXPECT_TRUE(data.exists(kStoreWatchStopFile));
  std::vector<StorePayStatus> want = {kPayWaiting, kPayWaiting, kPaySeen, kPayWaiting, kPayReceived, kPayReceived};
  EXPECT_EQ(g_statuses, want);
  EXPECT_NE(data.read(kOrdersPath).find("ord1\tkey1\t"), std::string::npos);
  EXPECT_EQ(data.read("/mnt/us/fv/state/new-books.txt"), "The Law.epub\n");
  EXPECT_TRUE(store_book_arrived);
  std::vector<std::string> commands = fake_shell_commands();
  ASSERT_GE(commands.size(), 1u);
  EXPECT_EQ(commands[0], kScript + " watch 'ord1' 'key1' - >/dev/null 2>&1 &");
}

// An order answer left from an earlier purchase (a crash between the order
// verb and its completion) is never delivered as this one: the watch
// starts without it, and "ready" asks the store for the order being paid.
TEST_F(PaymentWatch, ALeftoverOrderFileIsNeverDelivered) {
  g_words = {"ready"};
  data.write(kStoreOrderFile,
             R"({"order":{"items":[{"title":"Old Book"}],"downloads":[{"url":"https://velloran.example/f/old.epub","title":"Old Book"}]}})");
  fake_shell_answer({" order 'ord1' ", 0, {{kStoreOrderFile,
                     R"({"order":{"orderId":"ord1","items":[{"title":"New Book"}],"downloads":[{"url":"https://velloran.example/f/new.epub","title":"New Book"}]}})"}}});
  fake_shell_answer({" download 'https://velloran.example/f/new.epub' ", 0, {{kStorePathFile, "/mnt/us/documents/New Book.epub\n"}}});
  fake_shell_answer({" download ", 0, {{kStorePathFile, "/mnt/us/documents/Old Book.epub\n"}}});
  tap_at(5000, 500, 700);  // leaves the arrival box
  EXPECT_TRUE(watch());
  EXPECT_EQ(data.read("/mnt/us/fv/state/new-books.txt"), "New Book.epub\n");
  EXPECT_NE(data.read(kOrdersPath).find("ord1\tkey1\t"), std::string::npos);
  EXPECT_NE(data.read(kOrdersPath).find("\tNew Book\n"), std::string::npos) << data.read(kOrdersPath);
  std::vector<std::string> commands = fake_shell_commands();
  ASSERT_GE(commands.size(), 3u);
  EXPECT_EQ(commands[1], kScript + " order 'ord1' 'key1' >/dev/null 2>&1");
  for (const std::string& c : commands) EXPECT_EQ(c.find("old.epub"), std::string::npos) << c;
  EXPECT_FALSE(data.exists(kStoreOrderFile));
}

// "expired" says so and sets the flag; "stopped" checks the order once
// ("order" verb) and, with no answer, says the screen timed out; a tap at
// y 1300 leaves at once. Each end leaves the stop file.
TEST_F(PaymentWatch, EndsOfTheWatch) {
  g_words = {"expired"};
  EXPECT_FALSE(watch());
  EXPECT_TRUE(store_invoice_expired());
  expect_has(frame_text(kH - 400, kH), "This invoice expired. If you already paid, open Orders and payments.");
  EXPECT_TRUE(data.exists(kStoreWatchStopFile));

  fake_shell_reset();
  g_words = {"stopped"};
  g_next_word = 0;
  EXPECT_FALSE(watch());
  EXPECT_FALSE(store_invoice_expired());
  std::vector<std::string> commands = fake_shell_commands();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[1], kScript + " order 'ord1' 'key1' >/dev/null 2>&1");
  expect_has(frame_text(kH - 400, kH), "This payment screen timed out. If you paid, open Orders and payments.");

  g_words = {};
  tap(500, 1300);
  EXPECT_FALSE(watch());
  EXPECT_TRUE(data.exists(kStoreWatchStopFile));
  EXPECT_EQ(platform_test_remaining(), 0);
}

// Books dropped while the screen waits are imported and the library
// rescanned once; the screen stays.
TEST_F(PaymentWatch, FilesDroppedWhileWaitingAreRescannedOnce) {
  const char* arrived = "/mnt/us/documents/the-law.epub";
  ASSERT_EQ(library_scan_find(arrived), -1);
  uint32_t before = library_generation();
  // A drop copies the book into the documents folder, then says so.
  std::filesystem::copy_file(FOLIVEX_TEST_DIR "/fixtures/books/the-law.epub", data.host(arrived));
  platform_test_script(0, kInputDocumentsChanged, 0, 0);
  tap(500, 1300);  // Cancel
  EXPECT_FALSE(watch());
  EXPECT_EQ(library_generation(), before + 1);
  EXPECT_GE(library_scan_find(arrived), 0) << "the dropped book is in the library";
}

// With a Bitcoin invoice id: the invoice verb, the parsed invoice's
// Lightning code, the switch to on-chain and back, the watch given the id.
// A card payment runs no invoice verb.
TEST_F(PaymentWatch, InvoiceAndSwitch) {
  fake_shell_answer({" invoice ", 0, {{kStoreInvoiceFile, answer(fixture_line("readme.lnbc"), "2000")}}});
  tap(500, 1200);  // on-chain
  tap(500, 1200);  // Lightning again
  tap(500, 1300);  // Cancel
  EXPECT_FALSE(watch(true, "inv'1"));
  std::vector<std::string> commands = fake_shell_commands();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0], kScript + " invoice 'inv'\\''1' >/dev/null 2>&1");
  EXPECT_EQ(commands[1], kScript + " watch 'ord1' 'key1' 'inv'\\''1' >/dev/null 2>&1 &");
  std::string png = data.root() + "/shown.png";
  ASSERT_TRUE(fb_save_png(png.c_str()));
  EXPECT_EQ(zbar(png), upper(fixture_line("readme.lnbc")) + "\n");
  EXPECT_FALSE(data.exists(kStoreInvoiceFile));

  fake_shell_reset();
  tap(500, 1300);
  EXPECT_FALSE(watch(false, "inv1"));
  EXPECT_EQ(fake_shell_commands(), std::vector<std::string>{kScript + " watch 'ord1' 'key1' - >/dev/null 2>&1 &"});
}

// The longest invoice (1599 characters) drawn at 780 px decodes back
// exactly; one of 1600 does not parse, and the pay link's code shows.
TEST_F(PaymentWatch, LongestInvoiceDecodes) {
  ASSERT_FALSE(run_output("command -v zbarimg").empty()) << "zbarimg is missing";
  static StoreInvoice invoice;
  std::string longest = fixture_line("long-1599.lnbc");
  ASSERT_TRUE(parse(answer(longest), &invoice));
  store_payment_screen("https://pay.velloran.example/c/1", "\xe2\x82\xac" "5.00", true, &invoice, false, kPayWaiting);
  std::string png = data.root() + "/longest.png";
  ASSERT_TRUE(fb_save_png(png.c_str()));
  EXPECT_EQ(zbar(png), upper(longest) + "\n");
  EXPECT_FALSE(parse(answer(fixture_line("long-1600.lnbc")), &invoice));
  store_payment_screen("https://pay.velloran.example/c/1", "\xe2\x82\xac" "5.00", true, nullptr, false, kPayWaiting);
  ASSERT_TRUE(fb_save_png(png.c_str()));
  EXPECT_EQ(zbar(png), "https://pay.velloran.example/c/1\n");
}

// An invoice answer left by an earlier order is never read: the invoice
// verb runs with no such file in place, and when it writes none, or its id
// passes the cap so that nothing runs, the pay link's code is shown and the
// watch gets no invoice id.
TEST_F(PaymentWatch, StaleInvoiceNeverRead) {
  const std::string long_id(122, 'n');
  struct Case {
    std::string id;
    std::vector<std::string> commands;
  } cases[] = {
      {"inv1", {kScript + " invoice 'inv1' >/dev/null 2>&1", kScript + " watch 'ord1' 'key1' - >/dev/null 2>&1 &"}},
      {long_id, {kScript + " watch 'ord1' 'key1' - >/dev/null 2>&1 &"}},
  };
  for (const Case& c : cases) {
    fake_shell_reset();
    bool stale_at_invoice = false;
    fake_shell_answer({" invoice ", 0, {}, [&](const std::string&) { stale_at_invoice = data.exists(kStoreInvoiceFile); }});
    data.write(kStoreInvoiceFile, answer(fixture_line("readme.lnbc")));
    tap(500, 1300);  // Cancel
    EXPECT_FALSE(watch(true, c.id.c_str())) << c.id;
    EXPECT_FALSE(stale_at_invoice) << c.id;
    EXPECT_EQ(fake_shell_commands(), c.commands) << c.id;
    std::string png = data.root() + "/stale.png";
    ASSERT_TRUE(fb_save_png(png.c_str()));
    EXPECT_EQ(zbar(png), "https://pay.velloran.example/c/1\n") << c.id;
    EXPECT_FALSE(data.exists(kStoreInvoiceFile)) << c.id;
  }
  EXPECT_EQ(platform_test_remaining(), 0);
}
