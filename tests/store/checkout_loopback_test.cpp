// A whole purchase against the loopback store: the basket, the checkout
// sent by a stand-in store script (tests/store/fv-store-test.sh, which the
// recording shell hook runs with the device's paths mapped to the test's
// folders), the Lightning code, the server settling the order, the book
// arriving in the documents folder, the order recorded and the arrival box.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "display/framebuffer.h"
#include "library/new_books.h"
#include "store/basket.h"
#include "store/orders.h"
#include "store/payment.h"
#include "store/store_catalog.h"
#include "store/store_script.h"
#include "store/store_session.h"
#include "support/loopback.h"
#include "support/read_file.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

const std::string kFixtures = std::string(FOLIVEX_TEST_DIR) + "/fixtures/";

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
  return text;
}

// The first poll's frame: the payment screen as the buyer sees it.
std::string g_paying_png;
void save_first_frame() {
  if (g_paying_png.empty() || fs::exists(g_paying_png)) return;
  fb_save_png(g_paying_png.c_str());
}

class StoreInside : public StoreSession {
 protected:
  void SetUp() override {
    if (!loopback_folder()) GTEST_SKIP() << "runs inside the loopback network";
    folder = loopback_folder();
    StoreSession::SetUp();
    new_books_reset();
    store_basket_clear();
    store_basket_identity_clear();
    ui_state().buy = true;  // the arrival box leaves at a tap
    app_state().screen = kScreenStore;
  }
  void TearDown() override {
    if (!loopback_folder()) return;
    store_payment_poll_hook(nullptr);
    store_basket_clear();
    new_books_reset();
    app_state().screen = kScreenHome;
    StoreSession::TearDown();
  }
  // Every store verb runs the stand-in script with the device's paths
  // mapped onto the test's folders.
  void use_test_script() {
    setenv("FV_STATE", data.host("/mnt/us/fv/state").c_str(), 1);
    setenv("FV_TMP", data.host("/tmp").c_str(), 1);
    setenv("FV_DOCS", data.host("/mnt/us/documents").c_str(), 1);
    std::string script = std::string(FOLIVEX_TEST_DIR) + "/store/fv-store-test.sh";
    std::string tmp = data.host("/tmp");
    fake_shell_answer({"fv-store.sh", 0, {}, [script, tmp](const std::string& command) {
                         // The device's /tmp first: a checkout under the host's
                         // /tmp has it in the script's own path too.
                         std::string mapped = replace_all(command, "/tmp/", tmp + "/");
                         mapped = replace_all(mapped, "/mnt/us/fv/bin/fv-store.sh", script);
                         if (std::system(mapped.c_str()) == -1) ADD_FAILURE() << mapped;
                       }});
  }
  std::string folder;
};

}  // namespace

// The outer test: the store's answers and the book on the server, then the
// inner test in the network.
TEST(StoreLoopback, RunsInsideTheLoopbackNetwork) {
  TempDir tmp("storeloop");
  ASSERT_TRUE(tmp.created());
  fs::create_directories(tmp.path("store"));
  fs::create_directories(tmp.path("www/files"));
  fs::copy_file(kFixtures + "books/the-law.epub", tmp.path("www/files/the-law.epub"));
  std::string lightning = trimmed(read_file(kFixtures + "payment/readme.lnbc"));
  std::string address = trimmed(read_file(kFixtures + "payment/readme.address"));
  std::ofstream(tmp.path("store/checkout-answer.json"))
      << R"({"orderId":"ORD1","viewKey":"KEY1","payUrl":"https://pay.velloran.example/c/ORD1",)"
      << R"("checkoutUrl":"https://pay.velloran.example/i/INV1"})";
  std::ofstream(tmp.path("store/invoice.json"))
      << "{\"invoiceBitcoinUrl\":\"" << address << "?amount=0.0001&lightning=" << lightning
      << "&pj=https://pay.velloran.example/pj/INV1\",\"due\":\"2000\"}";
  std::ofstream(tmp.path("store/order.json"))
      << R"({"order":{"items":[{"title":"The Law"}],"downloads":[)"
      << R"({"url":"https://velloran.example/files/the-law.epub","title":"The Law"}]}})";
  std::string output;
  EXPECT_EQ(loopback_run_tests(tmp.root(), "StoreInside.*", &output), 0) << output;
  EXPECT_EQ(loopback_passed_count(output), 1) << output;
}

TEST_F(StoreInside, BasketToBook) {
  const char kCatalog[] =
      R"({"skus":{"l":{"sku":"L1","format":"ebook","title":"The Law","author":"Frederic Bastiat","priceCents":499,)"
      R"("currency":"USD"}}})";
  ASSERT_TRUE(store_catalog_load_bytes(kCatalog, sizeof kCatalog - 1));
  store_basket_add(0);
  use_test_script();
  // An order answer left from an earlier purchase, whose book the server
  // does not even have: never delivered as this one.
  data.write(kStoreOrderFile, R"({"order":{"items":[{"title":"Old"}],"downloads":[)"
                              R"({"url":"https://velloran.example/files/old.epub","title":"Old"}]}})");
  g_paying_png = data.root() + "/paying.png";
  store_payment_poll_hook(save_first_frame);
  tap(500, kH - 120);                          // Checkout
  row(0);                                      // Bitcoin / Lightning
  tap(kW - 200, kH - 175);                     // I agree
  tap_at(script_time() + 1e9, 500, 700);       // leaves the arrival box once the book is in
  store_basket_screen();
  store_payment_poll_hook(nullptr);

  EXPECT_EQ(store_basket().count, 0u);
  EXPECT_TRUE(store_book_arrived);
  EXPECT_EQ(read_file(folder + "/store/checkout.json"), data.read("/mnt/us/fv/state/store-req.json"));
  // Charged in the currency it was shown in.
  EXPECT_NE(read_file(folder + "/store/checkout.json").find(R"("acceptedTotalCents":499,"acceptedCurrency":"USD"})"),
            std::string::npos);
  EXPECT_NE(data.read(kOrdersPath).find("ORD1\tKEY1\t"), std::string::npos) << data.read(kOrdersPath);
  EXPECT_NE(data.read(kOrdersPath).find("\tThe Law\n"), std::string::npos);
  EXPECT_EQ(read_file(folder + "/requests.log").find("old.epub"), std::string::npos);
  std::string arrived;
  for (const auto& e : fs::directory_iterator(data.host("/mnt/us/documents"))) {
    if (e.path().filename().string().rfind("store-book-", 0) == 0) arrived = e.path().string();
  }
  ASSERT_FALSE(arrived.empty());
  EXPECT_TRUE(read_file(arrived) == read_file(folder + "/www/files/the-law.epub"));
  EXPECT_EQ(data.read("/mnt/us/fv/state/new-books.txt"), fs::path(arrived).filename().string() + "\n");
  EXPECT_TRUE(data.exists(kStoreWatchStopFile));
  std::string code = run_output("zbarimg --raw -q '" + g_paying_png + "' 2>/dev/null");
  std::string want = trimmed(read_file(kFixtures + "payment/readme.lnbc"));
  for (char& c : want) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
  EXPECT_EQ(code, want + "\n");
  std::string log = read_file(folder + "/requests.log");
  for (const char* request : {"velloran.example /api/checkout", "pay.velloran.example /api/invoice/INV1",
                              "velloran.example /api/order/ORD1/state?key=KEY1", "velloran.example /api/order/ORD1?key=KEY1",
                              "velloran.example /files/the-law.epub"}) {
    EXPECT_NE(log.find(request), std::string::npos) << request << "\n" << log;
  }
}
