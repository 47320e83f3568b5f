// The documents-folder watch. See docs_watch.h.
//
// inotify watches one folder, not a tree: every sub-folder gets a watch of
// its own, added as it appears (with what it already holds, since a copy may
// fill it before its watch exists; the change that made it starts a rescan
// that sees those files anyway). The kernel's queue overflowing counts as a
// change.
#include "platform/linux/docs_watch.h"

#include <dirent.h>
#include <errno.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>

#include "platform/device.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t kFolderMask = IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                 IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;
constexpr int kTreeDepthMax = 32;

struct WatchState {
  int fd = -1;
  std::string root;
  int root_wd = -1;
  bool root_lost = false;
  double retry_at = 0;
  std::unordered_map<int, std::string> folders;  // watch descriptor -> host path
  bool pending = false;
  double last_change = 0;
};

WatchState g_watch;

bool ends_with(const char* name, const char* tail) {
  size_t n = std::strlen(name), m = std::strlen(tail);
  return n >= m && std::strcmp(name + n - m, tail) == 0;
}

// Names the program writes on its way to a real one, and hidden files.
bool ignored_name(const char* name) {
  return name[0] == '.' || ends_with(name, ".part") || ends_with(name, ".tmp");
}

void add_tree(const std::string& path, int depth) {
  int wd = inotify_add_watch(g_watch.fd, path.c_str(), kFolderMask);
  if (wd < 0) return;
  g_watch.folders[wd] = path;
  if (path == g_watch.root) g_watch.root_wd = wd;
  if (depth >= kTreeDepthMax) return;
  DIR* dir = opendir(path.c_str());
  if (!dir) return;
  while (struct dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::string child = path + "/" + e->d_name;
    struct stat st;
    if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) add_tree(child, depth + 1);
  }
  closedir(dir);
}

int depth_of(const std::string& path) {
  int depth = 0;
  for (size_t i = g_watch.root.size(); i < path.size(); i++) depth += path[i] == '/';
  return depth;
}

// Everything inotify has queued; true when any of it is a change.
bool drain_events() {
  bool changed = false;
  alignas(struct inotify_event) char buffer[16384];
  for (;;) {
    ssize_t n = read(g_watch.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const struct inotify_event* e = reinterpret_cast<const struct inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + e->len);
      if (e->mask & IN_Q_OVERFLOW) {
        changed = true;
        continue;
      }
      auto folder = g_watch.folders.find(e->wd);
      if (folder == g_watch.folders.end()) continue;
      if (e->mask & IN_IGNORED) {
        // The folder went (or was moved): the root is looked for again.
        if (e->wd == g_watch.root_wd) {
          g_watch.root_wd = -1;
          g_watch.root_lost = true;
          g_watch.retry_at = clock_ms() + kDocsWatchRetryMs;
        }
        g_watch.folders.erase(folder);
        changed = true;
        continue;
      }
      if (e->mask & IN_MOVE_SELF) {
        inotify_rm_watch(g_watch.fd, e->wd);  // its IN_IGNORED follows
        continue;
      }
      const char* name = e->len ? e->name : "";
      if (e->mask & IN_DELETE_SELF || !name[0]) continue;
      if (ignored_name(name)) continue;
      if ((e->mask & IN_ISDIR) && (e->mask & (IN_CREATE | IN_MOVED_TO))) {
        std::string child = folder->second + "/" + name;
        add_tree(child, depth_of(child));
      }
      changed = true;
    }
  }
  return changed;
}

}  // namespace

bool docs_watch_start(const char* host_folder) {
  docs_watch_stop();
  if (!host_folder || !host_folder[0]) return false;
  g_watch.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (g_watch.fd < 0) return false;
  g_watch.root = host_folder;
  while (g_watch.root.size() > 1 && g_watch.root.back() == '/') g_watch.root.pop_back();
  add_tree(g_watch.root, 0);
  if (g_watch.root_wd < 0) {
    g_watch.root_lost = true;
    g_watch.retry_at = clock_ms() + kDocsWatchRetryMs;
  }
  return true;
}

void docs_watch_stop() {
  if (g_watch.fd >= 0) close(g_watch.fd);
  g_watch = WatchState{};
}

int docs_watch_fd() { return g_watch.fd; }

int docs_watch_step() {
  if (g_watch.fd < 0) return -1;
  double now = clock_ms();
  bool changed = drain_events();
  if (g_watch.root_lost && now >= g_watch.retry_at) {
    struct stat st;
    if (stat(g_watch.root.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      g_watch.root_lost = false;
      add_tree(g_watch.root, 0);
      changed = true;
    } else {
      g_watch.retry_at = now + kDocsWatchRetryMs;
    }
  }
  if (changed) {
    g_watch.pending = true;
    g_watch.last_change = now;
  }
  int wait = -1;
  if (g_watch.pending) {
    double due = g_watch.last_change + kDocsWatchQuietMs - now;
    if (due <= 0) {
      g_watch.pending = false;
      platform_push_event(kInputDocumentsChanged, 0, 0);
    } else {
      wait = static_cast<int>(std::ceil(due));
    }
  }
  if (g_watch.root_lost) {
    int retry = static_cast<int>(std::ceil(g_watch.retry_at - now));
    if (retry < 1) retry = 1;
    if (wait < 0 || retry < wait) wait = retry;
  }
  return wait;
}

void docs_watch_run(void*) {
  for (;;) {
    int wait = docs_watch_step();
    struct pollfd p = {docs_watch_fd(), POLLIN, 0};
    if (p.fd < 0) return;
    poll(&p, 1, wait);
  }
}
