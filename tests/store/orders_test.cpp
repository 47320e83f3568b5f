// Orders: "orders.tsv" byte for byte, completing an order through the
// recording shell hook (which answers as the store script would), the
// new-books list, and the "Payments & orders" screen.
#include "store/orders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "library/new_books.h"
#include "reader/open.h"
#include "store/store_script.h"
#include "store/store_session.h"
#include "support/screen_test.h"
#include "ui/ui_state.h"

namespace {

const std::string kStoreScript = "sh /mnt/us/fv/bin/fv-store.sh";

// The time field of each line replaced by "T", for comparing bytes.
std::string without_times(const std::string& tsv) {
  return std::regex_replace(tsv, std::regex("\t[0-9]+\t"), "\tT\t");
}

// A "download" answer: the path printed, and the book itself.
FakeShellAnswer arrives(const std::string& url, const std::string& name, const std::string& book = "EPUB bytes") {
  return {"download '" + url + "'", 0,
          {{"/tmp/fv-dl.path", "/mnt/us/documents/" + name + "\n"}, {"/mnt/us/documents/" + name, book}}};
}

class Orders : public StoreSession {
 protected:
  void SetUp() override {
    StoreSession::SetUp();
    new_books_reset();
    ui_state().buy = true;  // the arrival box leaves at a tap
  }
  void TearDown() override {
    new_books_reset();
    StoreSession::TearDown();
  }
  std::string orders() { return data.read(kOrdersPath); }
};

}  // namespace

TEST_F(Orders, AppendOnceShortenAndRefuse) {
  EXPECT_TRUE(store_orders_append("A1", "key1", "Pride and Prejudice"));
  EXPECT_TRUE(store_orders_append("A1", "other", "Again"));            // already there: nothing written
  EXPECT_TRUE(store_orders_append("A", "key2", "Prefix of A1"));       // a prefix is another id
  EXPECT_TRUE(store_orders_append("B2", "key3", "Tab\there\r\nand"));  // line breaks become spaces
  EXPECT_TRUE(store_orders_append("C3", "key4", ""));
  for (auto [id, key] : {std::pair<std::string, std::string>{"", "k"}, {"i", ""}, {"i\td", "k"}, {"i", "k\n"},
                         {std::string("i\0d", 3), "k"}}) {
    EXPECT_FALSE(store_orders_append(id, key, "x")) << id << "/" << key;
  }
  EXPECT_EQ(without_times(orders()),
            "A1\tkey1\tT\tPride and Prejudice\nA\tkey2\tT\tPrefix of A1\nB2\tkey3\tT\tTab here  and\nC3\tkey4\tT\t\n");
  // A long title is cut (at a character boundary) so the line keeps 299 bytes.
  std::string title;
  for (int i = 0; i < 200; i++) title += "\xc3\xa9";
  EXPECT_TRUE(store_orders_append("D4", "key5", title));
  std::string all = orders();
  std::string last = all.substr(all.rfind("D4\t"));
  EXPECT_LE(last.size(), 299u);
  EXPECT_GE(last.size(), 297u);
  EXPECT_EQ(last.back(), '\n');
  EXPECT_EQ(last.substr(last.size() - 3, 2), "\xc3\xa9");
  // An id and key that leave no room for the line are refused, not cut.
  EXPECT_FALSE(store_orders_append(std::string(200, 'i'), std::string(100, 'k'), "x"));
}

// The duplicate check reads the whole file, however long it has grown.
TEST_F(Orders, DuplicateFoundPastTheScreensWindow) {
  std::string tsv;
  for (int i = 0; i < 4000; i++) tsv += "order" + std::to_string(i) + "\tkey\t1700000000\t" + std::string(80, 't') + "\n";
  ASSERT_GT(tsv.size(), kOrdersReadMax);
  data.write(kOrdersPath, tsv);
  EXPECT_TRUE(store_orders_append("order0", "key", "again"));
  EXPECT_EQ(orders(), tsv);
}

TEST_F(Orders, SummaryAndAbsoluteUrls) {
  char summary[kSummaryTextSize];
  EXPECT_STREQ(store_download_summary_text(summary, 2, 3),
               "2 of 3 books downloaded. Open Orders and payments for the rest.");
  char url[kStoreUrlSize];
  EXPECT_EQ(store_absolute_url(url, sizeof url, "/files/book.epub"), "https://velloran.example/files/book.epub");
  EXPECT_EQ(store_absolute_url(url, 30, "/files/book.epub"), "");
}

// Three downloads, of which two arrive: the exact commands (the relative
// link on the store's origin, a quote in a title through '\''), the new
// books first in the list, the order recorded with its first item's title,
// the summary toast, then the arrival box.
TEST_F(Orders, CompleteFetchesEveryDownload) {
  data.write(kStoreOrderFile,
             R"({"order":{"items":[{"title":"Book A"},{"title":"Book B"}],"downloads":[)"
             R"({"url":"/files/book.epub","title":"Book A"},)"
             R"({"url":"https://velloran.example/files/b.epub","title":"Bob's Book"},)"
             R"({"url":"https://velloran.example/files/c.epub","title":"Book C"},)"
             R"({"title":"no url"},{"url":""},7]}})");
  fake_shell_answer(arrives("https://velloran.example/files/book.epub", "Book A.epub"));
  fake_shell_answer(arrives("https://velloran.example/files/c.epub", "Book C.epub"));
  tap(500, 100);  // ends the summary's wait
  tap(500, 100);  // the arrival box: "Keep it in my library", any tap leaves
  EXPECT_TRUE(store_order_complete("ord1", "key1"));
  std::vector<std::string> want = {
      kStoreScript + " download 'https://velloran.example/files/book.epub' 'Book A' >/tmp/fv-dl.path 2>/dev/null",
      kStoreScript + " download 'https://velloran.example/files/b.epub' 'Bob'\\''s Book' >/tmp/fv-dl.path 2>/dev/null",
      kStoreScript + " download 'https://velloran.example/files/c.epub' 'Book C' >/tmp/fv-dl.path 2>/dev/null",
  };
  EXPECT_EQ(fake_shell_commands(), want);
  EXPECT_EQ(data.read("/mnt/us/fv/state/new-books.txt"), "Book C.epub\nBook A.epub\n");
  EXPECT_EQ(without_times(orders()), "ord1\tkey1\tT\tBook A\n");
  EXPECT_FALSE(data.exists(kStoreOrderFile));
  EXPECT_TRUE(store_book_arrived);
  expect_has(frame_text(400, 1000), "Thank you");
  EXPECT_EQ(platform_test_remaining(), 0);
}

// Downloads without a usable url still record the order and say the
// download failed; a stale path file is never taken for an answer; answers
// that hold no downloads give false and are removed.
TEST_F(Orders, FailuresAndUselessAnswers) {
  data.write(kStoreOrderFile, R"({"order":{"items":[],"downloads":[{"title":"x"},{"url":"/a.epub"}]}})");
  data.write(kStorePathFile, "/mnt/us/documents/stale.epub\n");
  EXPECT_TRUE(store_order_complete("ord2", "key2"));
  expect_has(frame_text(kH - 400, kH), "Paid, but the download failed. Open Orders and payments to retry.");
  EXPECT_EQ(without_times(orders()), "ord2\tkey2\tT\t\n");
  EXPECT_EQ(data.read("/mnt/us/fv/state/new-books.txt"), "");

  for (const char* answer : {"not json", "[1]", "{\"order\":[]}", "{\"order\":{\"downloads\":[]}}",
                             "{\"order\":{\"downloads\":{}}}", "{\"x\":1}"}) {
    data.write(kStoreOrderFile, answer);
    EXPECT_FALSE(store_order_complete("ord3", "key3")) << answer;
    EXPECT_FALSE(data.exists(kStoreOrderFile)) << answer;
  }
  // An answer that names another order is that order's, not this one's.
  for (const char* answer : {R"({"order":{"orderId":"ord9","downloads":[{"url":"/a.epub"}]}})",
                             R"({"order":{"id":"ord9","downloads":[{"url":"/a.epub"}]}})",
                             R"({"order":{"orderId":7,"downloads":[{"url":"/a.epub"}]}})"}) {
    data.write(kStoreOrderFile, answer);
    EXPECT_FALSE(store_order_complete("ord3", "key3")) << answer;
    EXPECT_FALSE(data.exists(kStoreOrderFile)) << answer;
  }
  EXPECT_FALSE(store_order_complete("ord3", "key3"));  // no answer at all
  EXPECT_EQ(orders().find("ord3"), std::string::npos);
  std::string nested(100000, '[');
  data.write(kStoreOrderFile, "{\"order\":" + nested);
  EXPECT_FALSE(store_order_complete("ord4", "key4"));
}

// The 25th bought book pushes the oldest name out of the list and the file;
// a name of 200 bytes is not listed.
TEST_F(Orders, NewBooksKeepTheNewest24) {
  std::string want;
  for (int i = 1; i <= 25; i++) new_books_add(("/mnt/us/documents/Book " + std::to_string(i) + ".epub").c_str());
  for (int i = 25; i >= 2; i--) want += "Book " + std::to_string(i) + ".epub\n";
  EXPECT_EQ(data.read("/mnt/us/fv/state/new-books.txt"), want);
  new_books_add(("/mnt/us/documents/" + std::string(200, 'n') + ".epub").c_str());
  EXPECT_EQ(data.read("/mnt/us/fv/state/new-books.txt"), want);
  new_books_reset();
  new_books_load();
  EXPECT_EQ(new_books().count, 24u);
  EXPECT_STREQ(new_books().names[0], "Book 25.epub");
}

TEST_F(Orders, ScreenListsTheNewest40) {
  std::string tsv;
  for (int i = 1; i <= 45; i++) {
    tsv += "id" + std::to_string(i) + "\tkey\t1700000000\t" + (i == 45 ? "" : "Title " + std::to_string(i)) + "\r\n";
  }
  tsv += std::string(400, 'x') + "\n\n  \n";  // too long, and empty lines
  data.write(kOrdersPath, tsv);
  static char lines[kOrdersShownMax][kOrdersShownLineMax + 2];
  ASSERT_EQ(store_orders_lines(lines, kOrdersShownMax), 40u);
  EXPECT_STREQ(lines[0], "id45\tkey\t1700000000\t");
  EXPECT_STREQ(lines[39], "id6\tkey\t1700000000\tTitle 6");
  char label[kOrdersLabelSize];
  EXPECT_STREQ(store_orders_label(lines[0], label, sizeof label), "  \xc2\xb7  id45");
  EXPECT_STREQ(store_orders_label(lines[1], label, sizeof label), "Title 44  \xc2\xb7  id44");
  EXPECT_STREQ(store_orders_label("only-id", label, sizeof label), "  \xc2\xb7  only-id");
}

// The two fixed rows show how payment works and start nothing; an order
// row asks the script for the order again (the exact command) and, with no
// answer, says it is not available yet.
TEST_F(Orders, ScreenExplainsAndDownloadsAgain) {
  data.write(kOrdersPath, "ord'1\tk'ey\t1700000000\tThe Law\n");
  row(0);  // Bitcoin / Lightning: the info page
  tap(500, 700);  // leaves the info page
  row(2);         // the order
  confirm();      // "Download"
  back();         // ends the "Not available yet" wait, as a tap would
  back();         // the screen
  store_book_arrived = true;
  EXPECT_FALSE(store_orders_screen());
  EXPECT_FALSE(store_book_arrived);  // cleared on entry
  std::vector<std::string> want = {kStoreScript + " order 'ord'\\''1' 'k'\\''ey' >/dev/null 2>&1"};
  EXPECT_EQ(fake_shell_commands(), want);
  EXPECT_EQ(platform_test_remaining(), 0);

  // With the store's answer the order arrives and the screen closes.
  fake_shell_reset();
  fake_shell_answer({" order ", 0,
                     {{kStoreOrderFile, R"({"order":{"downloads":[{"url":"https://velloran.example/f/l.epub","title":"The Law"}]}})"}}});
  fake_shell_answer(arrives("https://velloran.example/f/l.epub", "The Law.epub"));
  row(2);
  confirm();
  tap(500, 100);  // leaves the arrival box
  EXPECT_TRUE(store_orders_screen());
  EXPECT_TRUE(store_book_arrived);
  EXPECT_EQ(fake_shell_commands().size(), 2u);
  EXPECT_EQ(platform_test_remaining(), 0);
}

// Items the script cannot take fail one by one while the others arrive: a
// URL past its cap runs nothing (a stale path answer is not taken for it),
// and a path answer holding a line break is no path. An order id past its
// cap runs nothing and is not completed from a stale order answer.
TEST_F(Orders, ItemsTheScriptCannotTakeFail) {
  const std::string too_long = "https://velloran.example/" + std::string(1368, 'u');  // 1393 bytes
  data.write(kStoreOrderFile, R"({"order":{"items":[{"title":"Long"}],"downloads":[)"
                              R"({"url":")" + too_long + R"(","title":"Long"},)"
                              R"({"url":"https://velloran.example/f/two.epub","title":"Two"},)"
                              R"({"url":"https://velloran.example/f/three.epub","title":"Three"}]}})");
  data.write(kStorePathFile, "/mnt/us/documents/Stale.epub\n");
  data.write("/mnt/us/documents/Stale.epub", "EPUB bytes");
  fake_shell_answer({"download 'https://velloran.example/f/two.epub'", 0,
                     {{kStorePathFile, "/mnt/us/documents/Two.epub\n/mnt/us/documents/Other.epub\n"},
                      {"/mnt/us/documents/Two.epub", "EPUB bytes"}}});
  fake_shell_answer(arrives("https://velloran.example/f/three.epub", "Three.epub"));
  tap(500, 100);  // ends the summary's wait
  tap(500, 100);  // leaves the arrival box
  EXPECT_TRUE(store_order_complete("ord5", "key5"));
  std::vector<std::string> want = {
      kStoreScript + " download 'https://velloran.example/f/two.epub' 'Two' >/tmp/fv-dl.path 2>/dev/null",
      kStoreScript + " download 'https://velloran.example/f/three.epub' 'Three' >/tmp/fv-dl.path 2>/dev/null",
  };
  EXPECT_EQ(fake_shell_commands(), want);
  EXPECT_EQ(data.read("/mnt/us/fv/state/new-books.txt"), "Three.epub\n");
  EXPECT_EQ(without_times(orders()), "ord5\tkey5\tT\tLong\n");
  EXPECT_EQ(platform_test_remaining(), 0);

  fake_shell_reset();
  const std::string long_id(121, 'i');
  data.write(kStoreOrderFile, R"({"order":{"downloads":[{"url":"https://velloran.example/f/old.epub","title":"Old"}]}})");
  EXPECT_FALSE(store_order_run(long_id, "key6"));
  EXPECT_TRUE(fake_shell_commands().empty());
  EXPECT_EQ(orders().find(long_id), std::string::npos);
}

// A file past the 256 KiB the screen reads: its newest orders are listed,
// the long lines between are skipped, and the line the read starts inside
// is not shown in part.
TEST_F(Orders, ScreenReadsTheEndOfALargeFile) {
  std::string head;
  for (int i = 0; i < 50; i++) head += "old" + std::to_string(i) + "\tkey\t1700000000\tOld " + std::to_string(i) + "\n";
  const std::string torn = "tornorder1\tkey\t1700000000\tTorn order\n";
  std::string newest;
  for (int i = 1; i <= 5; i++) newest += "new" + std::to_string(i) + "\tkey\t1700000000\tNew " + std::to_string(i) + "\n";
  // The read starts 4 bytes into the torn line: "order1\tkey\t...\tTorn order" would pass for a line.
  size_t middle = kOrdersReadMax - (torn.size() - 4) - newest.size();
  std::string filler = std::string(999 + middle % 1000, 'x') + "\n";
  for (size_t i = 1; i < middle / 1000; i++) filler += std::string(999, 'x') + "\n";
  ASSERT_EQ(filler.size(), middle);
  data.write(kOrdersPath, head + torn + filler + newest);
  static char lines[kOrdersShownMax][kOrdersShownLineMax + 2];
  ASSERT_EQ(store_orders_lines(lines, kOrdersShownMax), 5u);
  for (int i = 0; i < 5; i++) {
    EXPECT_EQ(std::string(lines[i]), "new" + std::to_string(5 - i) + "\tkey\t1700000000\tNew " + std::to_string(5 - i));
  }

  back();
  EXPECT_FALSE(store_orders_screen());
  std::string rows = frame_text(kListTop + 2 * kListRowHeight, kListTop + 8 * kListRowHeight);
  expect_has(rows, "New 5");
  expect_has(rows, "New 1");
  EXPECT_EQ(rows.find("Torn"), std::string::npos) << rows;
  EXPECT_EQ(rows.find("order1"), std::string::npos) << rows;
  EXPECT_EQ(platform_test_remaining(), 0);
}
