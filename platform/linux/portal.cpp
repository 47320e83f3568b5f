// Portal calls through sd-bus. Each caller opens its own bus connection
// (sd-bus objects belong to one thread). Method calls carry short time-outs
// so a missing portal costs at most a second at start-up.
#include "platform/linux/portal.h"

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/services.h"

// Null-terminated glob list offered as the chooser's first filter; the loop in
// append_chooser_options stops at the nullptr, so it must stay last.
const char* const kImportPatterns[] = {"*.epub", "*.pdf",  "*.cbz",  "*.mobi", "*.azw3", "*.azw",
                                       "*.prc",  "*.fb2",  "*.txt",  "*.mp3",  "*.m4b",  "*.m4a",
                                       "*.ogg",  "*.oga",  "*.opus", "*.flac", "*.wav",  "*.aac",
                                       "*.mp4",  "*.zip",  nullptr};

namespace {

const char kPortalName[] = "org.freedesktop.portal.Desktop";
const char kPortalPath[] = "/org/freedesktop/portal/desktop";
// Bounds the one-time colour-scheme read made by portal_read_color_scheme.
constexpr uint64_t kReadTimeoutUs = 1000000;
// The watcher's own reading may wait for a portal that is still starting
// (it is started on demand, and the first call can take seconds).
constexpr uint64_t kWatchReadTimeoutUs = 25000000;
// Bounds only the OpenFile call that returns the request handle; the wait for the user's answer
// after it has no time-out.
constexpr uint64_t kCallTimeoutUs = 5000000;

// Owns one sd-bus connection for the calling thread; the destructor flushes queued messages before
// dropping it.
struct Bus {
  sd_bus* bus = nullptr;
  ~Bus() { sd_bus_flush_close_unref(bus); }
  // Returns false without connecting when neither DBUS_SESSION_BUS_ADDRESS is set nor a bus socket
  // exists; with XDG_RUNTIME_DIR=/run/user/1000 the socket checked is /run/user/1000/bus.
  bool open() {
    // No session bus in the environment: do not let anything try to start one.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!(address && address[0])) {
      if (!(runtime && runtime[0])) return false;
      char socket[1024];
      std::snprintf(socket, sizeof socket, "%s/bus", runtime);
      if (access(socket, F_OK) != 0) return false;
    }
    return sd_bus_open_user(&bus) >= 0;
  }
};

// Holds one message reference and drops it at scope exit, so every early return frees call and
// reply.
struct Message {
  sd_bus_message* m = nullptr;
  ~Message() { sd_bus_message_unref(m); }
};

// The portal wraps values in one or two variants.
bool read_variant_u32(sd_bus_message* m, uint32_t* out) {
  // Enters up to three nested variants and reads the uint32 at most on the fourth check; any other
  // type, or deeper nesting, gives false.
  for (int depth = 0; depth < 4; depth++) {
    char type = 0;
    const char* contents = nullptr;
    if (sd_bus_message_peek_type(m, &type, &contents) <= 0) return false;
    if (type == SD_BUS_TYPE_VARIANT) {
      if (sd_bus_message_enter_container(m, SD_BUS_TYPE_VARIANT, contents) < 0) return false;
      continue;
    }
    if (type == SD_BUS_TYPE_UINT32) return sd_bus_message_read_basic(m, SD_BUS_TYPE_UINT32, out) > 0;
    return false;
  }
  return false;
}

// Opens a connection of its own for this one call to Settings.Read; on any failure *value is left
// untouched.
bool read_color_scheme(int* value, uint64_t timeout_us) {
  Bus bus;
  if (!bus.open()) return false;
  Message call, reply;
  if (sd_bus_message_new_method_call(bus.bus, &call.m, kPortalName, kPortalPath, "org.freedesktop.portal.Settings",
                                     "Read") < 0) {
    return false;
  }
  if (sd_bus_message_append(call.m, "ss", "org.freedesktop.appearance", "color-scheme") < 0) return false;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int r = sd_bus_call(bus.bus, call.m, timeout_us, &error, &reply.m);
  // The error is freed at once because only success or failure is used.
  sd_bus_error_free(&error);
  if (r < 0) return false;
  uint32_t v = 0;
  if (!read_variant_u32(reply.m, &v)) return false;
  *value = (int)v;
  return true;
}

// Carries the callback onto the watcher thread, which keeps a copy on its own stack.
struct Watch {
  void (*on_change)(int);
};

// Ignores every setting but appearance/color-scheme; returning 0 in each case lets sd-bus go on
// dispatching the signal.
int on_setting_changed(sd_bus_message* m, void* userdata, sd_bus_error*) {
  const char* ns = nullptr;
  const char* key = nullptr;
  if (sd_bus_message_read(m, "ss", &ns, &key) < 0) return 0;
  if (!ns || !key || std::strcmp(ns, "org.freedesktop.appearance") != 0 || std::strcmp(key, "color-scheme") != 0) {
    return 0;
  }
  uint32_t value = 0;
  if (!read_variant_u32(m, &value)) return 0;
  static_cast<Watch*>(userdata)->on_change((int)value);
  return 0;
}

void watch_thread(void* arg) {
  // The thread takes ownership of the heap Watch: it copies it and frees the original at once.
  Watch watch = *static_cast<Watch*>(arg);
  delete static_cast<Watch*>(arg);
  // Declared after watch so the connection, and with it the match holding &watch, is destroyed
  // before watch.
  Bus bus;
  if (!bus.open()) return;
  if (sd_bus_match_signal(bus.bus, nullptr, kPortalName, kPortalPath, "org.freedesktop.portal.Settings",
                          "SettingChanged", on_setting_changed, &watch) < 0) {
    return;
  }
  // The reading at start gives up after a second; a portal that answers
  // later still sets the scheme, and a change made meanwhile is not missed.
  int value = 0;
  // The read comes after the match is in place, so a change signalled while it waits is queued on
  // this connection rather than lost.
  if (read_color_scheme(&value, kWatchReadTimeoutUs)) watch.on_change(value);
  for (;;) {
    // A positive result means work was done and more may be queued; only at 0 does the thread
    // block, and any error ends it.
    int r = sd_bus_process(bus.bus, nullptr);
    if (r < 0) return;
    if (r > 0) continue;
    if (sd_bus_wait(bus.bus, UINT64_MAX) < 0) return;
  }
}

// --- file chooser -------------------------------------------------------------

struct ChooserResult {
  bool answered = false;
  // Stays non-zero unless the Response signal carries 0, so an unread reply counts as not chosen.
  uint32_t response = 2;
  std::vector<std::string>* paths = nullptr;
};

// Gives -1 for any non-hex character, including the terminating NUL, which keeps the two-character
// look-ahead in portal_path_from_uri within the string.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}


int on_response(sd_bus_message* m, void* userdata, sd_bus_error*) {
  ChooserResult* result = static_cast<ChooserResult*>(userdata);
  // Marked first so the waiting loop in portal_choose_files ends even when the reply cannot be
  // parsed.
  result->answered = true;
  if (sd_bus_message_read_basic(m, SD_BUS_TYPE_UINT32, &result->response) < 0) return 0;
  if (result->response != 0) return 0;
  if (sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{sv}") < 0) return 0;
  while (sd_bus_message_enter_container(m, SD_BUS_TYPE_DICT_ENTRY, "sv") > 0) {
    const char* key = nullptr;
    if (sd_bus_message_read_basic(m, SD_BUS_TYPE_STRING, &key) < 0) return 0;
    if (key && std::strcmp(key, "uris") == 0) {
      if (sd_bus_message_enter_container(m, SD_BUS_TYPE_VARIANT, "as") < 0) return 0;
      if (sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "s") < 0) return 0;
      const char* uri = nullptr;
      while (sd_bus_message_read_basic(m, SD_BUS_TYPE_STRING, &uri) > 0) {
        std::string path = portal_path_from_uri(uri);
        // URIs that are not local files or that fail to decode are dropped; paths are appended to
        // whatever the caller's vector held.
        if (!path.empty()) result->paths->push_back(path);
      }
      // Leaves the string array and then the variant, in the reverse order they were entered.
      sd_bus_message_exit_container(m);
      sd_bus_message_exit_container(m);
    } else {
      sd_bus_message_skip(m, "v");
    }
    sd_bus_message_exit_container(m);
  }
  return 0;
}

// Builds the a{sv} options: the handle token, multiple selection, and filters whose (us) entries
// use 0, the portal's mark for a glob pattern.
bool append_chooser_options(sd_bus_message* m, const char* token) {
  if (sd_bus_message_open_container(m, SD_BUS_TYPE_ARRAY, "{sv}") < 0) return false;
  if (sd_bus_message_append(m, "{sv}", "handle_token", "s", token) < 0) return false;
  if (sd_bus_message_append(m, "{sv}", "multiple", "b", 1) < 0) return false;
  if (sd_bus_message_open_container(m, SD_BUS_TYPE_DICT_ENTRY, "sv") < 0) return false;
  if (sd_bus_message_append_basic(m, SD_BUS_TYPE_STRING, "filters") < 0) return false;
  if (sd_bus_message_open_container(m, SD_BUS_TYPE_VARIANT, "a(sa(us))") < 0) return false;
  if (sd_bus_message_open_container(m, SD_BUS_TYPE_ARRAY, "(sa(us))") < 0) return false;
  static const char* const kAll[] = {"*", nullptr};
  struct Filter {
    const char* name;
    const char* const* patterns;
  } filters[] = {{"Books and audiobooks", kImportPatterns}, {"All files", kAll}};
  for (const Filter& f : filters) {
    if (sd_bus_message_open_container(m, SD_BUS_TYPE_STRUCT, "sa(us)") < 0) return false;
    if (sd_bus_message_append_basic(m, SD_BUS_TYPE_STRING, f.name) < 0) return false;
    if (sd_bus_message_open_container(m, SD_BUS_TYPE_ARRAY, "(us)") < 0) return false;
    for (const char* const* p = f.patterns; *p; p++) {
      if (sd_bus_message_append(m, "(us)", 0u, *p) < 0) return false;
    }
    if (sd_bus_message_close_container(m) < 0) return false;
    if (sd_bus_message_close_container(m) < 0) return false;
  }
  // Closes, in turn, the filter array, the variant, the dict entry and the outer options array,
  // the four still open.
  for (int i = 0; i < 4; i++) {
    if (sd_bus_message_close_container(m) < 0) return false;
  }
  return true;
}

}  // namespace

bool portal_read_color_scheme(int* value) { return read_color_scheme(value, kReadTimeoutUs); }

// The Watch passes to the new thread; if no thread starts it is freed here.
void portal_watch_color_scheme(void (*on_change)(int value)) {
  Watch* watch = new Watch{on_change};
  if (!thread_start(watch_thread, watch)) delete watch;
}

// Returns -1 when the bus or call fails, 1 when files were chosen and 0 otherwise.
int portal_choose_files(std::vector<std::string>* paths) {
  Bus bus;
  if (!bus.open()) return -1;
  const char* unique = nullptr;
  if (sd_bus_get_unique_name(bus.bus, &unique) < 0 || !unique) return -1;
  // The request path is predicted from the unique name: ":1.42" with token "folivex1234_0" gives
  // /org/freedesktop/portal/desktop/request/1_42/folivex1234_0.
  std::string sender = unique[0] == ':' ? unique + 1 : unique;
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  static std::atomic<int> counter{0};
  char token[64];
  // The counter keeps tokens distinct within the process, the pid across processes.
  std::snprintf(token, sizeof token, "folivex%d_%d", (int)getpid(), counter.fetch_add(1));
  std::string request = std::string(kPortalPath) + "/request/" + sender + "/" + token;

  ChooserResult result;
  result.paths = paths;
  // Subscribe before the call so the answer cannot arrive unheard.
  if (sd_bus_match_signal(bus.bus, nullptr, kPortalName, request.c_str(), "org.freedesktop.portal.Request",
                          "Response", on_response, &result) < 0) {
    return -1;
  }
  Message call, reply;
  if (sd_bus_message_new_method_call(bus.bus, &call.m, kPortalName, kPortalPath,
                                     "org.freedesktop.portal.FileChooser", "OpenFile") < 0) {
    return -1;
  }
  if (sd_bus_message_append(call.m, "ss", "", "Add books and audiobooks") < 0) return -1;
  if (!append_chooser_options(call.m, token)) return -1;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int r = sd_bus_call(bus.bus, call.m, kCallTimeoutUs, &error, &reply.m);
  sd_bus_error_free(&error);
  if (r < 0) return -1;
  const char* handle = nullptr;
  // The first match stays in place; both route to the same result, which the first Response ends.
  if (sd_bus_message_read(reply.m, "o", &handle) >= 0 && handle && request != handle) {
    // An older portal chose its own request path.
    sd_bus_match_signal(bus.bus, nullptr, kPortalName, handle, "org.freedesktop.portal.Request", "Response",
                        on_response, &result);
  }
  // Blocks until the Response signal arrives, however long the dialog stays open.
  while (!result.answered) {
    r = sd_bus_process(bus.bus, nullptr);
    if (r < 0) return -1;
    if (r > 0) continue;
    if (sd_bus_wait(bus.bus, UINT64_MAX) < 0) return -1;
  }
  return result.response == 0 ? 1 : 0;
}

std::string portal_path_from_uri(const char* uri) {
  const char prefix[] = "file://";
  if (std::strncmp(uri, prefix, sizeof prefix - 1) != 0) return "";
  const char* p = uri + sizeof prefix - 1;
  if (*p != '/') {
    p = std::strchr(p, '/');  // "file://localhost/..."
    if (!p) return "";
  }
  std::string out;
  for (; *p; p++) {
    if (*p == '%' && hex_value(p[1]) >= 0 && hex_value(p[2]) >= 0) {
      out += (char)(hex_value(p[1]) * 16 + hex_value(p[2]));
      p += 2;
    } else {
      out += *p;
    }
  }
  // A "%00" would decode to a NUL byte, so such a URI yields no path at all.
  if (out.find('\0') != std::string::npos) return "";
  return out;
}
