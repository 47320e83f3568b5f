#include "support/fake_portal.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

const char kPath[] = "/org/freedesktop/portal/desktop";

FakePortal g_fake;

int fake_read(sd_bus_message* m, void*, sd_bus_error*) {
  const char* ns = nullptr;
  const char* key = nullptr;
  if (sd_bus_message_read(m, "ss", &ns, &key) < 0) return -EINVAL;
  if (std::strcmp(ns, "org.freedesktop.appearance") != 0 || std::strcmp(key, "color-scheme") != 0) {
    return sd_bus_reply_method_errorf(m, "org.freedesktop.portal.Error.NotFound", "no such setting");
  }
  // A portal that is still starting: this caller may have given up by now.
  if (int delay = g_fake.first_read_delay_ms.exchange(0)) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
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
  g_fake.dialogs_opened++;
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
  {
    std::lock_guard<std::mutex> hold(g_fake.lock);
    sd_bus_message_open_container(signal, 'a', "s");
    for (const std::string& uri : g_fake.uris) sd_bus_message_append_basic(signal, 's', uri.c_str());
    sd_bus_message_close_container(signal);
  }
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

}  // namespace

FakePortal& fake_portal() { return g_fake; }

bool fake_portal_start() {
  g_fake.stop = false;
  g_fake.ready = false;
  g_fake.thread = std::thread(fake_portal_main);
  for (int i = 0; i < 250 && !g_fake.ready; i++) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return g_fake.ready;
}

void fake_portal_stop() {
  if (!g_fake.thread.joinable()) return;
  g_fake.stop = true;
  g_fake.thread.join();
}

FakePortalRun::FakePortalRun(uint32_t scheme, int first_read_delay_ms) {
  fake_portal().scheme = scheme;
  fake_portal().first_read_delay_ms = first_read_delay_ms;
  started = fake_portal_start();
}
