// HTTPS GET and POST against a loopback server. The outer test re-runs this
// test program inside a private network namespace (https_loopback.sh), where
// the HttpsInside tests find their server (support/loopback.h); run anywhere
// else they skip.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/services.h"
#include "support/loopback.h"
#include "support/run_command.h"
#include "support/temp_dir.h"
#include "support/read_file.h"

namespace fs = std::filesystem;

namespace {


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
  std::string output;
  EXPECT_EQ(loopback_run_tests(dir, "HttpsInside.*", &output), 0) << output;
  EXPECT_EQ(loopback_passed_count(output), 10) << output;
}

TEST(HttpsInside, DownloadIsByteExactAlsoThroughARedirect) {
  LOOPBACK_INSIDE_OR_SKIP(folder);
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

namespace {

// The write calls this process has made so far (all its threads).
long write_calls() {
  std::string io = read_file("/proc/self/io");
  size_t at = io.find("syscw: ");
  return at == std::string::npos ? -1 : std::atol(io.c_str() + at + 7);
}

}  // namespace

// The body arrives in pieces of a TLS record (16 KiB) or less and reaches
// the file gathered: a few writes for 300 KB, not one or two a record.
TEST(HttpsInside, BodyReachesTheFileInFewWrites) {
  LOOPBACK_INSIDE_OR_SKIP(folder);
  std::string out = folder + "/gathered.bin";
  long before = write_calls();
  ASSERT_GE(before, 0) << "no write count in /proc/self/io";
  EXPECT_EQ(https_get_to_file((std::string(kBase) + "/book.bin").c_str(), out.c_str(), nullptr), 200);
  EXPECT_LE(write_calls() - before, 6);
  EXPECT_TRUE(read_file(out) == read_file(folder + "/book.bin"));
}

// A file that takes no bytes fails the download and says so, whether the
// gathered bytes meet it during the transfer (300 KB) or at its end (a
// body of a few hundred bytes).
TEST(HttpsInside, WriteFailureIsReported) {
  LOOPBACK_INSIDE_OR_SKIP(folder);
  for (const char* path : {"/book.bin", "/headers"}) {
    HttpsGetReport report{};
    EXPECT_EQ(https_get_to_file_report((std::string(kBase) + path).c_str(), "/dev/full", nullptr, nullptr, &report), 0)
        << path;
    EXPECT_STREQ(report.why, "cannot write the file") << path;
    EXPECT_EQ(report.failure, kHttpsFailureWrite) << path;
  }
}

// Each failure also says its kind, which a screen tells in plain words.
TEST(HttpsInside, FailuresLeaveTheTargetForTheCaller) {
  LOOPBACK_INSIDE_OR_SKIP(folder);
  struct Case {
    const char* url;
    HttpsFailure kind;
  } cases[] = {
      {"https://books.folivex.test/missing", kHttpsFailureStatus},          // 404: the error page is not written
      {"https://books.folivex.test/redirect-http", kHttpsFailureRefused},   // a redirect to plain http
      {"https://books.folivex.test/redirect-port", kHttpsFailureRefused},   // a redirect to another port
      {"https://books.folivex.test/redirect-loop", kHttpsFailureRefused},   // endless redirects
      {"https://uncertified.folivex.test/book.bin", kHttpsFailureUntrusted},  // certificate for another name
      {"https://nowhere.folivex.test/book.bin", kHttpsFailureNoHost},       // no such host
  };
  int i = 0;
  for (const Case& c : cases) {
    std::string out = folder + "/fail" + std::to_string(i++) + ".bin";
    HttpsGetReport report{};
    EXPECT_EQ(https_get_to_file_report(c.url, out.c_str(), nullptr, nullptr, &report), 0) << c.url;
    EXPECT_EQ(report.failure, c.kind) << c.url << ": " << report.why;
    EXPECT_TRUE(fs::exists(out)) << c.url;
    EXPECT_EQ(fs::file_size(out), 0u) << c.url;
  }
  HttpsGetReport report{};
  EXPECT_EQ(https_get_to_file_report("https://books.folivex.test/missing", (folder + "/fail.bin").c_str(), nullptr,
                                     nullptr, &report),
            0);
  EXPECT_EQ(report.status, 404);
  EXPECT_EQ(https_get_to_file_report((std::string(kBase) + "/book.bin").c_str(), (folder + "/ok.bin").c_str(), nullptr,
                                     nullptr, &report),
            200);
  EXPECT_EQ(report.failure, kHttpsFailureNone);
}

TEST(HttpsInside, CancelStopsAStalledTransfer) {
  LOOPBACK_INSIDE_OR_SKIP(folder);
  std::string out = folder + "/stall.bin";
  std::atomic<int> cancel{0};
  std::atomic<int64_t> cancelled_at{0};
  std::atomic<bool> shown{false};
  std::thread canceller([&] {
    // Cancel once the first 64 KiB are in the file (bytes that came before
    // a stall show in its size, the download's progress) and the server has
    // stopped. The wait after it puts the cancel away from the moment the
    // transfer last woke, which it does once a second while stalled.
    for (int i = 0; i < 500 && !shown; i++) {
      std::error_code ec;
      if (fs::exists(out, ec) && fs::file_size(out, ec) >= 65536) shown = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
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
  EXPECT_TRUE(shown);
  EXPECT_EQ(fs::file_size(out), 65536u);
  EXPECT_LT(ended - cancelled_at.load(), 1000);
}

TEST(HttpsInside, SendsTheUserAgent) {
  LOOPBACK_INSIDE_OR_SKIP(folder);
  std::string out = folder + "/headers.txt";
  ASSERT_EQ(https_get_to_file((std::string(kBase) + "/headers").c_str(), out.c_str(), nullptr), 200);
  EXPECT_NE(read_file(out).find("User-Agent: VelloranInk"), std::string::npos) << read_file(out);
}

TEST(HttpsInside, PostsJsonAndReportsTheStatus) {
  LOOPBACK_INSIDE_OR_SKIP(folder);
  std::string body = "{\"text\":\"a bug\",\"n\":1}";
  EXPECT_EQ(https_post_json((std::string(kBase) + "/api/bug").c_str(), body.data(), body.size()), 200);
  EXPECT_EQ(read_file(folder + "/posted.json"), body);
  EXPECT_EQ(read_file(folder + "/posted.type"), "application/json");
  EXPECT_EQ(https_post_json((std::string(kBase) + "/api/other").c_str(), body.data(), body.size()), 422);
  EXPECT_EQ(https_post_json("https://nowhere.folivex.test/api/bug", body.data(), body.size()), 0);
}

TEST(HttpsInside, AllowCheckSeesEveryRedirect) {
  LOOPBACK_INSIDE_OR_SKIP(folder);
  std::string out = folder + "/checked.bin";
  auto refuse_all = [](const char*) { return false; };
  EXPECT_EQ(https_get_to_file_checked((std::string(kBase) + "/redirect").c_str(), out.c_str(), nullptr, refuse_all),
            0);
  auto allow_all = [](const char*) { return true; };
  EXPECT_EQ(https_get_to_file_checked((std::string(kBase) + "/redirect").c_str(), out.c_str(), nullptr, allow_all),
            200);
}

// Every name the program downloads from is served, under one certificate, and
// each request is logged with its port and host.
TEST(HttpsInside, ServesTheProgramsHostsAndLogsEachRequest) {
  LOOPBACK_INSIDE_OR_SKIP(folder);
  std::string want = read_file(folder + "/book.bin");
  const char* hosts[] = {"catalog.velloran.example", "velloran.example", "www.velloran.example",
                         "www.gutenberg.org",        "aleph.gutenberg.org", "pay.velloran.example",
                         "other.folivex.test"};
  for (const char* host : hosts) {
    std::string out = folder + "/" + host + ".bin";
    EXPECT_EQ(https_get_to_file(("https://" + std::string(host) + "/book.bin").c_str(), out.c_str(), nullptr), 200)
        << host;
    EXPECT_TRUE(read_file(out) == want) << host;
    EXPECT_NE(read_file(folder + "/requests.log").find("443 " + std::string(host) + " /book.bin\n"),
              std::string::npos)
        << host;
  }
}

// A hop the caller refuses is never requested; one it allows is.
TEST(HttpsInside, RefusedHopIsNeverRequested) {
  LOOPBACK_INSIDE_OR_SKIP(folder);
  std::string out = folder + "/hop.bin";
  auto only_gutenberg = [](const char* url) { return std::strstr(url, "gutenberg.org/") != nullptr; };
  EXPECT_EQ(https_get_to_file_checked("https://www.gutenberg.org/hop/outside/refused.bin", out.c_str(), nullptr,
                                      only_gutenberg),
            0);
  EXPECT_EQ(https_get_to_file_checked("https://www.gutenberg.org/hop/host/book.bin", out.c_str(), nullptr,
                                      only_gutenberg),
            200);
  std::string log = read_file(folder + "/requests.log");
  EXPECT_EQ(log.find(" /refused.bin\n"), std::string::npos) << log;
  EXPECT_NE(log.find("443 aleph.gutenberg.org /book.bin"), std::string::npos) << log;
}
