// Process start-up on the Linux desktop. Before any thread exists the host
// chooses the data folder, creates its tree, takes the single-instance lock,
// sets the path roots and the environment and opens the log; then the SDL
// window runs on this (main) thread and the application on a thread of its
// own, which first writes the seed files from the embedded bundle.
//
// The seed bundle: u32 count, then per entry u32 name length (at most 600),
// the name, u32 data length and the data, all numbers little-endian. A
// malformed bundle stops the walk; start-up goes on.
#include "platform/linux/host.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app_entry.h"
#include "platform/atomic_file.h"
#include "platform/data_folder.h"
#include "platform/device.h"
#include "platform/linux/docs_watch.h"
#include "platform/linux/window.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "platform/services.h"
#include "platform/unsaved.h"
#include "resources/embedded.h"

namespace {

constexpr size_t kAppStackBytes = 16u << 20;
const char kSeedBundleName[] = "seed.bundle";
const char kOpenFifoName[] = "/fv/state/open.fifo";
// A second start waits this long for a copy that is still starting up.
constexpr int kSendTries = 20;
constexpr useconds_t kSendPauseUs = 100000;

struct HostState {
  char data[kDataFolderMax + 1];
  int lock_fd = -1;
  int terminal_fd = -1;  // standard error as it was before the log took it
  int seed_error = 0;    // why a seed file could not be written this start (errno)
  int app_argc = 0;
  char** app_argv = nullptr;
  AppEntry app;
};

HostState g_host;

uint32_t read_u32(const unsigned char* p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// Creates every folder on the way to the file at path (not the file itself).
void make_parent_folders(const std::string& path, size_t from) {
  for (size_t i = from; i < path.size(); i++) {
    if (path[i] == '/' && i > 0) mkdir(path.substr(0, i).c_str(), 0755);
  }
}

// A bundle name's rest must stay below its folder: no empty, "." or ".."
// parts and no leading "/".
bool seed_rest_is_safe(const std::string& rest) {
  if (rest.empty() || rest.front() == '/' || rest.back() == '/') return false;
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find('/', start);
    if (end == std::string::npos) end = rest.size();
    std::string part = rest.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return rest.find('\0') == std::string::npos;
}

constexpr const char* kSeedTempSuffix = ".seed-tmp";

// The data whole in a new file at temp, committed to disk; false (and
// nothing left at temp) when it cannot be, with errno the reason.
bool write_temp_file(const std::string& temp, const unsigned char* data, size_t size, bool durable = true) {
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  bool ok = true;
  while (done < size) {
    ssize_t n = write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += (size_t)n;
  }
  if (ok && durable && fsync(fd) != 0) ok = false;
  int err = ok ? 0 : (errno ? errno : EIO);
  if (close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    unlink(temp.c_str());
    errno = err;
  }
  return ok;
}

// Whole file through a temporary name, so a write cut short never stays
// under the real name. A file written only once is also committed to disk
// before the rename; one rewritten at every start is not worth the wait.
bool write_whole_file(const std::string& path, const unsigned char* data, size_t size, bool durable) {
  std::string temp = path + kSeedTempSuffix;
  if (!write_temp_file(temp, data, size, durable)) return false;
  if (rename(temp.c_str(), path.c_str()) == 0) return true;
  int err = errno;
  unlink(temp.c_str());
  errno = err;
  return false;
}

// The regular file at path (not a link) holds exactly the size bytes of data.
bool file_holds_bytes(const std::string& path, const unsigned char* data, size_t size) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (uint64_t)st.st_size != size) {
    close(fd);
    return false;
  }
  FILE* f = fdopen(fd, "rb");
  if (!f) {
    close(fd);
    return false;
  }
  bool same = file_stream_holds(f, data, size);
  std::fclose(f);
  return same;
}

// Where a "/seed/" name's rest goes: "documents/..." into the documents
// folder in force (the user's own, when chosen), anything else below the
// data folder.
std::string seed_target(const std::string& rest) {
  constexpr std::string_view kDocuments = "documents/";
  if (rest.rfind(kDocuments, 0) == 0) return host_documents_folder() + "/" + rest.substr(kDocuments.size());
  return std::string(g_host.data) + "/" + rest;
}

struct SeedFile {
  std::string target;
  const unsigned char* bytes;
  size_t size;
};

void seed_failed(const std::string& target, int err) {
  host_error("could not install \"%s\": %s", target.c_str(), std::strerror(err));
  if (!g_host.seed_error) g_host.seed_error = err ? err : EIO;
}

// The files of one dictionary ("x.ifo", "x.idx", "x.dict.dz") share the
// folder and the name before the first '.': they appear together or not at all.
std::string seed_group_of(const std::string& target) {
  size_t slash = target.rfind('/');
  size_t dot = target.find('.', slash == std::string::npos ? 0 : slash + 1);
  return dot == std::string::npos ? target : target.substr(0, dot);
}

// Each group is written whole to temporary names first, and only then renamed
// into place, its ".ifo" (by which dictionaries are found) last. A group that
// cannot be written whole leaves nothing behind and is tried at the next start.
int write_seed_groups(std::vector<SeedFile>& seeds) {
  int written = 0;
  std::vector<bool> done(seeds.size(), false);
  for (size_t first = 0; first < seeds.size(); first++) {
    if (done[first]) continue;
    std::string group = seed_group_of(seeds[first].target);
    std::vector<size_t> members;
    for (size_t i = first; i < seeds.size(); i++) {
      if (!done[i] && seed_group_of(seeds[i].target) == group) {
        members.push_back(i);
        done[i] = true;
      }
    }
    std::stable_partition(members.begin(), members.end(), [&](size_t i) {
      const std::string& t = seeds[i].target;
      return !(t.size() >= 4 && t.compare(t.size() - 4, 4, ".ifo") == 0);
    });
    std::vector<std::string> temps;
    bool ok = true;
    for (size_t i : members) {
      const SeedFile& f = seeds[i];
      make_parent_folders(f.target, 1);
      std::string temp = f.target + kSeedTempSuffix;
      if (!write_temp_file(temp, f.bytes, f.size)) {
        seed_failed(f.target, errno);
        ok = false;
        break;
      }
      temps.push_back(temp);
    }
    for (size_t k = 0; k < temps.size(); k++) {
      const std::string& target = seeds[members[k]].target;
      if (ok && rename(temps[k].c_str(), target.c_str()) == 0) {
        written++;
        continue;
      }
      if (ok) seed_failed(target, errno);
      ok = false;
      unlink(temps[k].c_str());
    }
  }
  return written;
}

int run_app(int argc, char** argv) { return g_host.app.run_main ? g_host.app.run_main(argc, argv) : 1; }

void write_embedded_seed_files() {
  size_t bundle_size = 0;
  const unsigned char* bundle = embedded_find(kSeedBundleName, &bundle_size);
  host_write_seed_files(bundle, bundle_size);
}

void app_thread_main(void*) {
  // The seed files come first on this thread, so the window is already up
  // and answering while a first start writes them out.
  write_embedded_seed_files();
  int result = run_app(g_host.app_argc, g_host.app_argv);
  // The window thread may be inside SDL: end the process without running
  // destructors under its feet.
  std::fflush(nullptr);
  _exit(result);
}

std::string open_fifo_path() { return std::string(g_host.data) + kOpenFifoName; }

// Reads the FIFO for the process's life: one path a line. It is held open
// for writing too, so the reads block between writers instead of ending.
void open_request_thread(void* arg) {
  int fd = static_cast<int>(reinterpret_cast<intptr_t>(arg));
  std::string pending;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (host_open_requests_feed(&pending, buffer, static_cast<size_t>(n)) > 0) window_raise();
  }
  close(fd);
}

}  // namespace

int host_open_requests_feed(std::string* pending, const char* bytes, size_t n) {
  pending->append(bytes, n);
  int queued = 0;
  size_t end;
  while ((end = pending->find('\n')) != std::string::npos) {
    std::string path = pending->substr(0, end);
    pending->erase(0, end + 1);
    if (path.empty()) continue;
    platform_push_open_request(path.c_str());
    queued++;
  }
  if (pending->size() > kOpenRequestPathMax) pending->clear();  // no line that long is a path
  return queued;
}

bool host_listen_open_requests() {
  if (!g_host.data[0]) return false;
  std::string path = open_fifo_path();
  unlink(path.c_str());  // left by a copy that ended without cleaning up
  if (mkfifo(path.c_str(), 0600) != 0) return false;
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  if (!thread_start(open_request_thread, reinterpret_cast<void*>(static_cast<intptr_t>(fd)))) {
    close(fd);
    return false;
  }
  return true;
}

bool host_send_open_request(const char* path) {
  if (!path || !path[0] || !g_host.data[0]) return false;
  std::string absolute;
  if (char* real = realpath(path, nullptr)) {
    absolute = real;
    std::free(real);
  } else if (path[0] == '/') {
    absolute = path;
  } else {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return false;
    absolute = std::string(cwd) + "/" + path;
  }
  std::string line = absolute + "\n";
  // One write reaches the reader whole only up to PIPE_BUF bytes.
  if (line.size() > PIPE_BUF || absolute.find('\n') != std::string::npos) return false;
  std::string fifo = open_fifo_path();
  for (int attempt = 0; attempt < kSendTries; attempt++) {
    if (attempt > 0) usleep(kSendPauseUs);
    // Without a reader the open fails (ENXIO) instead of blocking.
    int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENXIO || errno == ENOENT) continue;
      return false;
    }
    ssize_t n = write(fd, line.data(), line.size());
    close(fd);
    return n == static_cast<ssize_t>(line.size());
  }
  return false;
}

std::string host_documents_folder() {
  const char* docs = std::getenv("FOLIVEX_DOCS");
  if (docs && docs[0]) return docs;
  return g_host.data[0] ? std::string(g_host.data) + "/documents" : std::string();
}

const char* host_data_folder() { return g_host.data; }

void platform_set_app_entry(const AppEntry& app) { g_host.app = app; }

bool host_is_headless_mode(int argc, char** argv) {
  return argc >= 2 && g_host.app.is_command_mode && g_host.app.is_command_mode(argv[1]);
}

bool host_prepare_data_folder(const char* data_folder) {
  if (!data_folder || !data_folder[0] || std::strlen(data_folder) > (size_t)kDataFolderMax) return false;
  std::string base = data_folder;
  make_parent_folders(base + "/", 1);
  for (const char* sub : {"documents", "fv", "fv/state", "fv/trash", "fv/bundled", "tmp"}) {
    mkdir((base + "/" + sub).c_str(), 0755);
  }
  struct stat st;
  if (stat(data_folder, &st) != 0 || !S_ISDIR(st.st_mode)) return false;

  // Remembered only once usable: a refused folder leaves the earlier one.
  // The lock is on the folder it was taken for: another folder is not held.
  if (g_host.lock_fd >= 0 && std::strcmp(g_host.data, data_folder) != 0) {
    close(g_host.lock_fd);
    g_host.lock_fd = -1;
  }
  std::snprintf(g_host.data, sizeof g_host.data, "%s", data_folder);
  fs_set_roots(g_host.data, (base + "/tmp").c_str());
  // A documents folder of the user's own holds all that the program puts
  // into "documents": the seed books and dictionaries, exports, downloads.
  if (const char* docs = std::getenv("FOLIVEX_DOCS"); docs && docs[0]) {
    mkdir(docs, 0755);
    fs_set_documents_root(docs);
  }
  setenv("FOLIVEX_STATE", "/mnt/us/fv/state", 1);
  time_t now = time(nullptr);
  struct tm local;
  long minutes = 0;
  if (localtime_r(&now, &local)) minutes = local.tm_gmtoff / 60;
  char value[32];
  std::snprintf(value, sizeof value, "%ld", minutes);
  setenv("FV_TZ_MIN", value, 1);
  return true;
}

int host_write_seed_files(const unsigned char* bundle, size_t size) {
  if (!bundle || size < 8 || !g_host.data[0]) return 0;
  g_host.seed_error = 0;
  uint32_t count = read_u32(bundle);
  size_t off = 4;
  int written = 0;
  std::string data = g_host.data;
  std::vector<SeedFile> seeds;  // "/seed/" files not in place yet
  for (uint32_t i = 0; i < count; i++) {
    if (size - off < 4) break;
    uint32_t name_len = read_u32(bundle + off);
    off += 4;
    if (name_len > (uint32_t)kSeedNameMax || name_len > size - off) break;
    std::string name(reinterpret_cast<const char*>(bundle + off), name_len);
    off += name_len;
    if (size - off < 4) break;
    uint32_t data_len = read_u32(bundle + off);
    off += 4;
    if (data_len > size - off) break;
    const unsigned char* bytes = bundle + off;
    off += data_len;

    if (name.rfind("/seed/", 0) == 0) {
      std::string rest = name.substr(6);
      if (!seed_rest_is_safe(rest)) continue;
      std::string target = seed_target(rest);
      struct stat st;
      if (lstat(target.c_str(), &st) == 0) continue;
      seeds.push_back({target, bytes, data_len});
    } else if (name.rfind("/bundled/", 0) == 0) {
      std::string rest = name.substr(9);
      if (!seed_rest_is_safe(rest)) continue;
      std::string target = data + "/fv/bundled/" + rest;
      // Rewritten at every start so that a new build replaces them; one that
      // already holds these very bytes is in place as it is.
      if (file_holds_bytes(target, bytes, data_len)) {
        written++;
        continue;
      }
      make_parent_folders(target, data.size() + 1);
      if (write_whole_file(target, bytes, data_len, false)) written++;
      else seed_failed(target, errno);
    }
  }
  written += write_seed_groups(seeds);
  if (g_host.seed_error) unsaved_notice_install_failed(g_host.seed_error);
  return written;
}

bool host_prepare_log(bool redirect) {
  if (!g_host.data[0]) return false;
  std::string path = std::string(g_host.data) + "/fv/folivex.log";
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && st.st_size > kLogMaxBytes) unlink(path.c_str());
  if (!redirect) return true;
  if (g_host.terminal_fd < 0) g_host.terminal_fd = fcntl(2, F_DUPFD_CLOEXEC, 3);
  if (!std::freopen(path.c_str(), "a", stderr)) return false;
  // A reopened stderr is fully buffered: keep each line as it is written, so
  // the log holds what happened before a crash or a forced end.
  std::setvbuf(stderr, nullptr, _IOLBF, 0);
  return true;
}

void host_error(const char* format, ...) {
  char text[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::fprintf(stderr, "folivex: %s\n", text);
  std::fflush(stderr);
  if (g_host.terminal_fd >= 0) dprintf(g_host.terminal_fd, "folivex: %s\n", text);
}

bool host_lock_data_folder() {
  if (!g_host.data[0]) return false;
  if (g_host.lock_fd >= 0) return true;
  std::string state = std::string(g_host.data) + "/fv/state";
  int fd = open(state.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  g_host.lock_fd = fd;
  return true;
}

int platform_host_main(int argc, char** argv) {
  // Help, the version and usage errors end before the data folder is touched.
  int answered = g_host.app.command_line_check ? g_host.app.command_line_check(&argc, &argv) : -1;
  if (answered >= 0) return answered;
  static char app_name[] = "velloran-ink";
  static char* plain_argv[] = {app_name, nullptr};
  if (argc < 2) {
    g_host.app_argc = 1;
    g_host.app_argv = plain_argv;
  } else {
    g_host.app_argc = argc;
    g_host.app_argv = argv;
  }

  char data[kDataFolderMax + 1];
  if (!platform_data_folder(data, sizeof data) || !host_prepare_data_folder(data)) {
    host_error("cannot use the data folder \"%s\"", data);
    return 1;
  }

  // Modes that print or draw into a file and end: no window, no log, the
  // terminal keeps standard error.
  if (host_is_headless_mode(argc, argv)) return run_app(g_host.app_argc, g_host.app_argv);

  if (!host_lock_data_folder()) {
    // Opening a file from the desktop while a copy runs: that copy opens it.
    if (argc >= 3 && std::strcmp(argv[1], "--open") == 0 && host_send_open_request(argv[2])) return 0;
    char message[kDataFolderMax + 128];
    std::snprintf(message, sizeof message, "Velloran Vuv is already running with the data folder \"%s\".", data);
    host_error("%s", message);
    window_show_message("Velloran Vuv", message);
    return 1;
  }
  host_prepare_log(true);

  timing_mark("start:host");
  if (!window_open()) return 1;
  timing_mark("start:window");
  if (!host_listen_open_requests()) {
    host_error("cannot take files from the desktop while running: %s", std::strerror(errno));
  }
  // Books copied into the documents folder appear without a restart.
  if (!docs_watch_start(host_documents_folder().c_str()) || !thread_start(docs_watch_run, nullptr)) {
    host_error("cannot watch the documents folder: %s", std::strerror(errno));
  }
  if (!thread_start_with_stack(app_thread_main, nullptr, kAppStackBytes)) {
    host_error("cannot start the application thread");
    return 1;
  }
  window_run();
  return 0;
}
