// The desktop portal calls against a stand-in portal on a private session
// bus: Portal.OnAPrivateSessionBus re-runs this program under
// dbus-run-session with the PortalInside tests, which serve the portal's
// Settings and FileChooser interfaces from a thread of their own.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/portal.h"
#include "support/fake_portal.h"
#include "support/requirement.h"
#include "support/run_command.h"

namespace {


FakePortal& g_fake = fake_portal();
std::atomic<int> g_changed{-1};

#define INSIDE_OR_SKIP() \
  if (!getenv("FOLIVEX_PORTAL_TEST")) GTEST_SKIP() << "runs on the private session bus only"

class PortalInside : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("FOLIVEX_PORTAL_TEST")) return;
    {
      std::lock_guard<std::mutex> hold(g_fake.lock);
      g_fake.uris = {"file:///books/A%20Tale.epub", "file:///books/%C3%A4.mp3", "https://example.invalid/x.epub"};
    }
    fake_portal_start();
  }
  void TearDown() override { fake_portal_stop(); }
};

}  // namespace

TEST(Portal, OnAPrivateSessionBus) {
  std::string out;
  if (run_command("command -v dbus-run-session", &out) != 0) SKIP_OR_FAIL_IN_CI("dbus-run-session is missing");
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = 0;
  out.clear();
  int status = run_command(std::string("FOLIVEX_PORTAL_TEST=1 dbus-run-session -- '") + self +
                       "' --gtest_filter='PortalInside.*'",
                   &out);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("[  PASSED  ] 2 tests"), std::string::npos) << out;
}

TEST_F(PortalInside, ColourSchemeIsReadAndFollowed) {
  INSIDE_OR_SKIP();
  ASSERT_TRUE(g_fake.ready.load());
  int value = -1;
  g_fake.scheme = 1;
  ASSERT_TRUE(portal_read_color_scheme(&value));
  EXPECT_EQ(value, 1);
  g_fake.scheme = 2;
  ASSERT_TRUE(portal_read_color_scheme(&value));
  EXPECT_EQ(value, 2);

  portal_watch_color_scheme([](int v) { g_changed = v; });
  g_fake.scheme = 1;
  // The watcher subscribes on its own thread: announce until it hears.
  for (int i = 0; i < 100 && g_changed.load() != 1; i++) {
    g_fake.emit_change = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  EXPECT_EQ(g_changed.load(), 1);
}

TEST_F(PortalInside, FileChooserReturnsLocalPaths) {
  INSIDE_OR_SKIP();
  ASSERT_TRUE(g_fake.ready.load());
  std::vector<std::string> paths;
  ASSERT_EQ(portal_choose_files(&paths), 1);
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[0], "/books/A Tale.epub");
  EXPECT_EQ(paths[1], "/books/\xC3\xA4.mp3");
  EXPECT_EQ(g_fake.filters_seen.load(), 1);
}

TEST(Portal, NoSessionBusMeansNotAvailable) {
  std::string saved_bus = getenv("DBUS_SESSION_BUS_ADDRESS") ? getenv("DBUS_SESSION_BUS_ADDRESS") : "";
  std::string saved_runtime = getenv("XDG_RUNTIME_DIR") ? getenv("XDG_RUNTIME_DIR") : "";
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  setenv("XDG_RUNTIME_DIR", "/nonexistent-folivex", 1);
  int value = 7;
  EXPECT_FALSE(portal_read_color_scheme(&value));
  EXPECT_EQ(value, 7);
  std::vector<std::string> paths;
  EXPECT_EQ(portal_choose_files(&paths), -1);
  if (!saved_bus.empty()) setenv("DBUS_SESSION_BUS_ADDRESS", saved_bus.c_str(), 1);
  if (saved_runtime.empty()) {
    unsetenv("XDG_RUNTIME_DIR");
  } else {
    setenv("XDG_RUNTIME_DIR", saved_runtime.c_str(), 1);
  }
}
