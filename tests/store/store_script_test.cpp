// The store script's commands through the recording shell hook: arguments
// at and past their caps (a refused command runs nothing and says so), the
// title shortened to fit instead, and the device path a download printed.
#include "store/store_script.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/fake_shell.h"
#include "support/temp_data_folder.h"

namespace {

const std::string kScript = "sh /mnt/us/fv/bin/fv-store.sh";
const std::string kBookUrl = "https://velloran.example/f/b.epub";

// text in single quotes, each ' as '\''.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A store URL of exactly n bytes.
std::string url_of(size_t n) {
  std::string head = "https://velloran.example/";
  return head + std::string(n - head.size(), 'u');
}

class StoreScript : public ::testing::Test {
 protected:
  void SetUp() override { fake_shell_reset(); }
  void TearDown() override { fake_shell_reset(); }
  TempDataFolder data;
};

}  // namespace

// Each argument at its cap runs whole; one byte more (or an escape that
// would straddle the cap) refuses the command: false, and nothing runs, so
// no cut id or address can name another order or file.
TEST_F(StoreScript, ArgumentsPastTheirCapsRunNothing) {
  const std::string id120(120, 'i'), key292(292, 'k'), inv121(121, 'n'), wkey293(293, 'w');
  const std::string id_quote = std::string(116, 'i') + "'";  // 1 + 116 + 4 escaped bytes: at the cap
  struct Case {
    const char* what;
    std::function<bool()> call;
    std::string argument;  // the argument the command carries whole; empty: refused
  } cases[] = {
      {"order id 120", [&] { return store_script_order(id120, "k"); }, id120},
      {"order id 121", [&] { return store_script_order(id120 + "i", "k"); }, ""},
      {"order id with a quote at the cap", [&] { return store_script_order(id_quote, "k"); }, id_quote},
      {"order id whose escape straddles the cap", [&] { return store_script_order("i" + id_quote, "k"); }, ""},
      {"order key 292", [&] { return store_script_order("id", key292); }, key292},
      {"order key 293", [&] { return store_script_order("id", key292 + "k"); }, ""},
      {"download url 1392", [&] { return store_script_download(url_of(1392), "T"); }, url_of(1392)},
      {"download url 1393", [&] { return store_script_download(url_of(1393), "T"); }, ""},
      {"invoice id 121", [&] { return store_script_invoice(inv121); }, inv121},
      {"invoice id 122", [&] { return store_script_invoice(inv121 + "n"); }, ""},
      {"watch order id 121", [&] { return store_script_watch(inv121, "k", "inv"); }, inv121},
      {"watch order id 122", [&] { return store_script_watch(inv121 + "n", "k", "inv"); }, ""},
      {"watch key 293", [&] { return store_script_watch("id", wkey293, "inv"); }, wkey293},
      {"watch key 294", [&] { return store_script_watch("id", wkey293 + "w", "inv"); }, ""},
      {"watch invoice id 121", [&] { return store_script_watch("id", "k", inv121); }, inv121},
      {"watch invoice id 122", [&] { return store_script_watch("id", "k", inv121 + "n"); }, ""},
  };
  for (const Case& c : cases) {
    fake_shell_reset();
    bool refused = c.argument.empty();
    EXPECT_EQ(c.call(), !refused) << c.what;
    std::vector<std::string> commands = fake_shell_commands();
    if (refused) {
      EXPECT_TRUE(commands.empty()) << c.what << ": " << commands[0].substr(0, 80);
    } else {
      ASSERT_EQ(commands.size(), 1u) << c.what;
      std::string whole = std::string(" ").append(quoted(c.argument)).append(" ");
      EXPECT_NE(commands[0].find(whole), std::string::npos) << c.what;
    }
  }
}

// A title is shortened rather than refused: the longest start that fits
// 892 bytes once escaped, ending at a character boundary and never inside
// an escape; with the longest URL the command still runs.
TEST_F(StoreScript, DownloadTitleShortenedToFit) {
  std::string accents;
  for (int i = 0; i < 500; i++) accents += "\xc3\xa9";
  std::string kept_accents;
  for (int i = 0; i < 445; i++) kept_accents += "\xc3\xa9";
  struct Case {
    std::string title;
    std::string kept;
  } cases[] = {
      {"Bob's Book", "Bob's Book"},
      {std::string(892, 'a'), std::string(892, 'a')},
      {std::string(893, 'a'), std::string(892, 'a')},
      {"x" + accents, "x" + kept_accents},  // 892 bytes would end inside a character
      {std::string(888, 'a') + "'", std::string(888, 'a') + "'"},  // the escape ends at the cap
      {std::string(889, 'a') + "'b", std::string(889, 'a')},       // the escape would pass it
      {std::string(300, '\''), std::string(223, '\'')},
      {"", ""},
  };
  for (const Case& c : cases) {
    fake_shell_reset();
    EXPECT_TRUE(store_script_download(kBookUrl, c.title)) << c.title.size();
    EXPECT_EQ(fake_shell_commands(),
              std::vector<std::string>{kScript + " download " + quoted(kBookUrl) + " " + quoted(c.kept) +
                                       " >/tmp/fv-dl.path 2>/dev/null"})
        << c.title.size();
  }
  fake_shell_reset();
  EXPECT_TRUE(store_script_download(url_of(1392), std::string(2000, '\'')));
  ASSERT_EQ(fake_shell_commands().size(), 1u);
  EXPECT_NE(fake_shell_commands()[0].find(quoted(std::string(223, '\'')) + " >/tmp/fv-dl.path"), std::string::npos);
}

// The printed path with trailing CR, LF and spaces dropped; a path holding a
// line break (two lines printed), a CR or a NUL, an empty answer, one that
// does not fit and no answer at all are no path.
TEST_F(StoreScript, ReadPathRefusesBrokenAnswers) {
  struct Case {
    std::string file;  // "-": no file
    const char* path;  // null: refused
  } cases[] = {
      {"/mnt/us/documents/A.epub\n", "/mnt/us/documents/A.epub"},
      {"/mnt/us/documents/A B.epub \r\n \n", "/mnt/us/documents/A B.epub"},
      {"/mnt/us/documents/A.epub\n/mnt/us/documents/B.epub\n", nullptr},
      {"/mnt/us/documents/A\n.epub", nullptr},
      {"/mnt/us/documents/A\r.epub\n", nullptr},
      {std::string("/mnt/us/documents/A\0.epub\n", 26), nullptr},
      {" \r\n\n", nullptr},
      {"", nullptr},
      {"-", nullptr},
  };
  for (const Case& c : cases) {
    std::remove(data.host(kStorePathFile).c_str());
    if (c.file != "-") data.write(kStorePathFile, c.file);
    char path[kStorePathFileMax + 1];
    std::memset(path, 'Z', sizeof path);
    EXPECT_EQ(store_script_read_path(path, sizeof path), c.path != nullptr) << c.file;
    EXPECT_STREQ(path, c.path ? c.path : "") << c.file;
  }
  // The longest answer read is taken whole; one byte more is refused, not cut.
  char longest[kStorePathFileMax + 2];
  std::string at_limit = "/mnt/us/documents/" + std::string(kStorePathFileMax - 23, 'x') + ".epub";
  ASSERT_EQ(at_limit.size(), kStorePathFileMax);
  data.write(kStorePathFile, at_limit + "\r\n");
  EXPECT_TRUE(store_script_read_path(longest, sizeof longest));
  EXPECT_EQ(std::string(longest), at_limit);
  data.write(kStorePathFile, "/mnt/us/documents/" + std::string(kStorePathFileMax - 22, 'x') + ".epub\n");
  EXPECT_FALSE(store_script_read_path(longest, sizeof longest));
  // 24 bytes do not fit a 24-byte buffer with its NUL.
  data.write(kStorePathFile, "/mnt/us/documents/A.epub\n");
  char small[24];
  EXPECT_FALSE(store_script_read_path(small, sizeof small));
  char fits[25];
  EXPECT_TRUE(store_script_read_path(fits, sizeof fits));
}
