// HTTPS GET and POST against a loopback server. The outer test re-runs this
// test program inside a private network namespace (https_loopback.sh), where
// the HttpsInside tests find their server; run anywhere else they skip.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/services.h"
#include "support/run_command.h"
#include "support/temp_dir.h"
#include "support/read_file.h"

namespace fs = std::filesystem;

namespace {


// The server's folder inside the namespace; skips the test outside it.
#define INSIDE_OR_SKIP(folder)                                                   \
  const char* folder_env = getenv("FOLIVEX_HTTPS_DIR");                          \
  if (!folder_env) GTEST_SKIP() << "runs inside the loopback network only";      \
  std::string folder = folder_env

const char kBase[] = "https://books.folivex.test";

}  // namespace

TEST(Https, RefusesOtherUrlsBeforeTouchingAFile) {
  TempDir tmp("https");
  ASSERT_TRUE(tmp.created());
  const std::string& dir = tmp.root();
  std::string target = dir + "/out.bin";
  const char* urls[] = {
      "http://books.folivex.test/book.bin",       "ftp://books.folivex.test/book.bin",
      "https://books.folivex.test:8443/book.bin", "https://user@books.folivex.test/book.bin",
      "https:///book.bin",                        "https://books.folivex.test/a b",
      "",                                         "books.folivex.test/book.bin",
  };
  for (const char* url : urls) {
    EXPECT_EQ(https_get_to_file(url, target.c_str(), nullptr), 0) << url;
    EXPECT_FALSE(fs::exists(target)) << url;
    EXPECT_EQ(https_post_json(url, "{}", 2), 0) << url;
  }
  EXPECT_EQ(https_get_to_file(nullptr, target.c_str(), nullptr), 0);
}

TEST(Https, LoopbackServerInAPrivateNetwork) {
  std::string probe;
  if (run_command("unshare -rmn true", &probe) != 0) GTEST_SKIP() << "user namespaces are not permitted: " << probe;
  if (run_command("command -v openssl && command -v python3 && command -v ip", &probe) != 0) {
    GTEST_SKIP() << "openssl, python3 or ip is missing";
  }
  TempDir tmp("https");
  ASSERT_TRUE(tmp.created());
  const std::string& dir = tmp.root();
  // The body to download: 300 KB that no two offsets repeat in a short way.
  std::string body;
  uint32_t x = 12345;
  for (int i = 0; i < 300000; i++) {
    x = x * 1103515245u + 12345u;
    body.push_back((char)(x >> 24));
  }
  std::ofstream(dir + "/book.bin", std::ios::binary) << body;

  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = 0;
  std::string script = std::string(FOLIVEX_TEST_DIR) + "/platform/https_loopback.sh";
  std::string output;
  int status = run_command("unshare -rmn sh '" + script + "' '" + dir + "' '" + self + "' --gtest_filter='HttpsInside.*'",
                   &output);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 6 tests"), std::string::npos) << output;
}

TEST(HttpsInside, DownloadIsByteExactAlsoThroughARedirect) {
  INSIDE_OR_SKIP(folder);
  std::string want = read_file(folder + "/book.bin");
  ASSERT_EQ(want.size(), 300000u);
  std::string out = folder + "/got.bin";
  EXPECT_EQ(https_get_to_file((std::string(kBase) + "/book.bin").c_str(), out.c_str(), nullptr), 200);
  EXPECT_TRUE(read_file(out) == want);
  std::atomic<int> cancel{0};
  std::string out2 = folder + "/got2.bin";
  EXPECT_EQ(https_get_to_file((std::string(kBase) + "/redirect").c_str(), out2.c_str(), &cancel), 200);
  EXPECT_TRUE(read_file(out2) == want);
}

TEST(HttpsInside, FailuresLeaveTheTargetForTheCaller) {
  INSIDE_OR_SKIP(folder);
  struct Case {
    const char* url;
  } cases[] = {
      {"https://books.folivex.test/missing"},        // 404: the error page is not written
      {"https://books.folivex.test/redirect-http"},  // a redirect to plain http
      {"https://books.folivex.test/redirect-port"},  // a redirect to another port
      {"https://books.folivex.test/redirect-loop"},  // endless redirects
      {"https://other.folivex.test/book.bin"},       // certificate for another name
      {"https://nowhere.folivex.test/book.bin"},     // no such host
  };
  int i = 0;
  for (const Case& c : cases) {
    std::string out = folder + "/fail" + std::to_string(i++) + ".bin";
    EXPECT_EQ(https_get_to_file(c.url, out.c_str(), nullptr), 0) << c.url;
    EXPECT_TRUE(fs::exists(out)) << c.url;
    EXPECT_EQ(fs::file_size(out), 0u) << c.url;
  }
}

TEST(HttpsInside, CancelStopsAStalledTransfer) {
  INSIDE_OR_SKIP(folder);
  std::string out = folder + "/stall.bin";
  std::atomic<int> cancel{0};
  std::atomic<int64_t> cancelled_at{0};
  std::thread canceller([&] {
    // Cancel once the first 64 KiB have arrived and the server has stopped.
    for (int i = 0; i < 500; i++) {
      std::error_code ec;
      if (fs::exists(out, ec) && fs::file_size(out, ec) >= 65536) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    cancelled_at = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                       .count();
    cancel = 1;
  });
  int result = https_get_to_file((std::string(kBase) + "/stall").c_str(), out.c_str(), &cancel);
  int64_t ended = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count();
  canceller.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(fs::file_size(out), 65536u);
  EXPECT_LT(ended - cancelled_at.load(), 1000);
}

TEST(HttpsInside, SendsTheUserAgent) {
  INSIDE_OR_SKIP(folder);
  std::string out = folder + "/headers.txt";
  ASSERT_EQ(https_get_to_file((std::string(kBase) + "/headers").c_str(), out.c_str(), nullptr), 200);
  EXPECT_NE(read_file(out).find("User-Agent: VelloranInk"), std::string::npos) << read_file(out);
}

TEST(HttpsInside, PostsJsonAndReportsTheStatus) {
  INSIDE_OR_SKIP(folder);
  std::string body = "{\"text\":\"a bug\",\"n\":1}";
  EXPECT_EQ(https_post_json((std::string(kBase) + "/api/bug").c_str(), body.data(), body.size()), 200);
  EXPECT_EQ(read_file(folder + "/posted.json"), body);
  EXPECT_EQ(read_file(folder + "/posted.type"), "application/json");
  EXPECT_EQ(https_post_json((std::string(kBase) + "/api/other").c_str(), body.data(), body.size()), 422);
  EXPECT_EQ(https_post_json("https://nowhere.folivex.test/api/bug", body.data(), body.size()), 0);
}

TEST(HttpsInside, AllowCheckSeesEveryRedirect) {
  INSIDE_OR_SKIP(folder);
  std::string out = folder + "/checked.bin";
  auto refuse_all = [](const char*) { return false; };
  EXPECT_EQ(https_get_to_file_checked((std::string(kBase) + "/redirect").c_str(), out.c_str(), nullptr, refuse_all),
            0);
  auto allow_all = [](const char*) { return true; };
  EXPECT_EQ(https_get_to_file_checked((std::string(kBase) + "/redirect").c_str(), out.c_str(), nullptr, allow_all),
            200);
}
