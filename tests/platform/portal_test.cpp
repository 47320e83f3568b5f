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

namespace {

int run(const std::string& command, std::string* output) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output->append(buffer, n);
  int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const char kPath[] = "/org/freedesktop/portal/desktop";

struct FakePortal {
  std::atomic<bool> ready{false};
  std::atomic<bool> stop{false};
  std::atomic<uint32_t> scheme{1};
  std::atomic<bool> emit_change{false};
  std::atomic<int> filters_seen{0};
  std::thread thread;
};

FakePortal g_fake;

int fake_read(sd_bus_message* m, void*, sd_bus_error*) {
  const char* ns = nullptr;
  const char* key = nullptr;
  if (sd_bus_message_read(m, "ss", &ns, &key) < 0) return -EINVAL;
  if (std::strcmp(ns, "org.freedesktop.appearance") != 0 || std::strcmp(key, "color-scheme") != 0) {
    return sd_bus_reply_method_errorf(m, "org.freedesktop.portal.Error.NotFound", "no such setting");
  }
  sd_bus_message* reply = nullptr;
  sd_bus_message_new_method_return(m, &reply);
  // As the real portal: the value in a variant inside the reply's variant.
  sd_bus_message_open_container(reply, 'v', "v");
  sd_bus_message_append(reply, "v", "u", g_fake.scheme.load());
  sd_bus_message_close_container(reply);
  int r = sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
  return r;
}

int fake_open_file(sd_bus_message* m, void*, sd_bus_error*) {
  const char* parent = nullptr;
  const char* title = nullptr;
  if (sd_bus_message_read(m, "ss", &parent, &title) < 0) return -EINVAL;
  std::string token;
  sd_bus_message_enter_container(m, 'a', "{sv}");
  while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
    const char* key = nullptr;
    sd_bus_message_read_basic(m, 's', &key);
    if (std::strcmp(key, "handle_token") == 0) {
      const char* value = nullptr;
      sd_bus_message_read(m, "v", "s", &value);
      token = value;
    } else if (std::strcmp(key, "filters") == 0) {
      g_fake.filters_seen++;
      sd_bus_message_skip(m, "v");
    } else {
      sd_bus_message_skip(m, "v");
    }
    sd_bus_message_exit_container(m);
  }
  std::string sender = sd_bus_message_get_sender(m) + 1;
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  std::string request = std::string(kPath) + "/request/" + sender + "/" + token;
  sd_bus* bus = sd_bus_message_get_bus(m);
  int r = sd_bus_reply_method_return(m, "o", request.c_str());
  if (r < 0) return r;
  sd_bus_message* signal = nullptr;
  sd_bus_message_new_signal(bus, &signal, request.c_str(), "org.freedesktop.portal.Request", "Response");
  sd_bus_message_append(signal, "u", 0u);
  sd_bus_message_open_container(signal, 'a', "{sv}");
  sd_bus_message_open_container(signal, 'e', "sv");
  sd_bus_message_append_basic(signal, 's', "uris");
  sd_bus_message_open_container(signal, 'v', "as");
  sd_bus_message_append(signal, "as", 3, "file:///books/A%20Tale.epub", "file:///books/%C3%A4.mp3",
                        "https://example.invalid/not-a-file.epub");
  sd_bus_message_close_container(signal);
  sd_bus_message_close_container(signal);
  sd_bus_message_close_container(signal);
  r = sd_bus_send(bus, signal, nullptr);
  sd_bus_message_unref(signal);
  return r;
}

const sd_bus_vtable kSettingsTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Read", "ss", "v", fake_read, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("SettingChanged", "ssv", 0),
    SD_BUS_VTABLE_END,
};
const sd_bus_vtable kChooserTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("OpenFile", "ssa{sv}", "o", fake_open_file, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

void fake_portal_main() {
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return;
  sd_bus_add_object_vtable(bus, nullptr, kPath, "org.freedesktop.portal.Settings", kSettingsTable, nullptr);
  sd_bus_add_object_vtable(bus, nullptr, kPath, "org.freedesktop.portal.FileChooser", kChooserTable, nullptr);
  if (sd_bus_request_name(bus, "org.freedesktop.portal.Desktop", 0) < 0) {
    sd_bus_flush_close_unref(bus);
    return;
  }
  g_fake.ready = true;
  while (!g_fake.stop) {
    if (g_fake.emit_change.exchange(false)) {
      sd_bus_emit_signal(bus, kPath, "org.freedesktop.portal.Settings", "SettingChanged", "ssv",
                         "org.freedesktop.appearance", "color-scheme", "u", g_fake.scheme.load());
    }
    int r = sd_bus_process(bus, nullptr);
    if (r < 0) break;
    if (r == 0) sd_bus_wait(bus, 20000);
  }
  sd_bus_flush_close_unref(bus);
}

std::atomic<int> g_changed{-1};

#define INSIDE_OR_SKIP() \
  if (!getenv("FOLIVEX_PORTAL_TEST")) GTEST_SKIP() << "runs on the private session bus only"

class PortalInside : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("FOLIVEX_PORTAL_TEST")) return;
    g_fake.stop = false;
    g_fake.ready = false;
    g_fake.thread = std::thread(fake_portal_main);
    for (int i = 0; i < 250 && !g_fake.ready; i++) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  void TearDown() override {
    if (!g_fake.thread.joinable()) return;
    g_fake.stop = true;
    g_fake.thread.join();
  }
};

}  // namespace

TEST(Portal, OnAPrivateSessionBus) {
  std::string out;
  if (run("command -v dbus-run-session", &out) != 0) GTEST_SKIP() << "dbus-run-session is missing";
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = 0;
  out.clear();
  int status = run(std::string("FOLIVEX_PORTAL_TEST=1 dbus-run-session -- '") + self +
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
