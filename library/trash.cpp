// Delete from device. See trash.h.
#include "library/trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "platform/text.h"

namespace {

constexpr size_t kCopyStep = 1 << 16;

// A descriptor closed on every return.
struct Fd {
  int fd;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

// from copied into the new file to (never replacing one: EEXIST when it is
// there), its times kept and its bytes synced to the disk; 0, or -1 with
// errno and no file left at to.
int copy_new_synced(const char* from, const char* to) {
  Fd in(fs_open(from, O_RDONLY | O_CLOEXEC, 0));
  if (in.fd < 0) return -1;
  struct stat st;
  if (fstat(in.fd, &st) != 0) return -1;
  Fd out(fs_open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (out.fd < 0) return -1;
  std::vector<char> buffer(kCopyStep);
  bool ok = true;
  for (;;) {
    ssize_t got = read(in.fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    for (ssize_t at = 0; ok && at < got;) {
      ssize_t put = write(out.fd, buffer.data() + at, static_cast<size_t>(got - at));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) ok = false;
      else at += put;
    }
    if (!ok) break;
  }
  if (ok) {
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    futimens(out.fd, times);
    ok = fsync(out.fd) == 0;
  }
  int saved = errno;
  if (close(out.fd) != 0) ok = false;
  out.fd = -1;
  if (!ok) {
    saved = errno ? errno : saved;
    fs_unlink(to);
    errno = saved ? saved : EIO;
    return -1;
  }
  return 0;
}

// Sync a folder so that names made or removed in it last.
void sync_folder(const char* folder) {
  Fd dir(fs_open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  if (dir.fd >= 0) fsync(dir.fd);
}

std::string parent_of(const char* path) {
  const char* name = path_file_name(path);
  return name > path ? std::string(path, static_cast<size_t>(name - path - 1)) : std::string(".");
}

// A move that never replaces: a rename, or across file systems a synced
// copy and then the removal of the original (the copy goes again when the
// original cannot be removed). 0, or -1 with errno.
int move_noreplace(const char* from, const char* to) {
  if (fs_rename_noreplace(from, to) == 0) return 0;
  if (errno != EXDEV) return -1;
  if (copy_new_synced(from, to) != 0) return -1;
  sync_folder(parent_of(to).c_str());
  if (fs_unlink(from) != 0) {
    int saved = errno;
    fs_unlink(to);
    errno = saved;
    return -1;
  }
  return 0;
}

// Tries "name", then "1 name" .. "999 name" in the trash with take (0 when
// it took the name, else errno says why); only a taken name tries the next,
// any other failure (another filesystem, a name too long, no permission)
// gives up. The name taken stays in target.
template <typename Take>
bool take_trash_name(const char* name, char* target, size_t capacity, Take take) {
  fs_mkdir(kTrashFolder, 0755);
  for (int n = 0; n <= kTrashMaxNumber; ++n) {
    int length = n == 0 ? std::snprintf(target, capacity, "%s/%s", kTrashFolder, name)
                        : std::snprintf(target, capacity, "%s/%d %s", kTrashFolder, n, name);
    if (length < 0 || static_cast<size_t>(length) >= capacity) return false;
    if (take(target) == 0) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

}  // namespace

bool trash_move_book(const char* path, char* moved_to, size_t capacity) {
  char target[kMappedPathMax];
  if (!take_trash_name(path_file_name(path), target, sizeof target,
                       [&](const char* t) { return move_noreplace(path, t); })) {
    return false;
  }
  if (moved_to) text_copy_z(moved_to, capacity, target);
  return true;
}

bool trash_move_parts(const char* folder, size_t folder_length, const char* const* parts, int count) {
  std::string book(folder, folder_length);
  char target[kMappedPathMax];
  if (!take_trash_name(path_file_name(book.c_str()), target, sizeof target,
                       [](const char* t) { return fs_mkdir(t, 0755); })) {
    return false;
  }
  auto trashed = [&](int k) { return std::string(target) + "/" + path_file_name(parts[k]); };
  // First every part is in the trash, renamed or (across file systems)
  // copied with its original kept; only then are the copied originals
  // removed, so a failure anywhere leaves the book whole where it was.
  std::vector<bool> copied(static_cast<size_t>(count), false);
  int moved = 0;
  for (; moved < count; moved++) {
    if (fs_rename_noreplace(parts[moved], trashed(moved).c_str()) == 0) continue;
    if (errno != EXDEV || copy_new_synced(parts[moved], trashed(moved).c_str()) != 0) break;
    copied[static_cast<size_t>(moved)] = true;
  }
  auto undo = [&](int from_part) {
    for (int k = from_part; k-- > 0;) {
      if (copied[static_cast<size_t>(k)]) {
        fs_unlink(trashed(k).c_str());
      } else {
        fs_rename_noreplace(trashed(k).c_str(), parts[k]);
      }
    }
    fs_remove(target);
  };
  if (moved < count) {
    undo(moved);
    return false;
  }
  sync_folder(target);
  for (int k = 0; k < count; k++) {
    if (!copied[static_cast<size_t>(k)] || fs_unlink(parts[k]) == 0) continue;
    // An original that cannot go: the ones already removed come back from
    // their copies, and the trash lets go of the rest.
    for (int j = 0; j < k; j++) {
      if (copied[static_cast<size_t>(j)]) {
        move_noreplace(trashed(j).c_str(), parts[j]);
        copied[static_cast<size_t>(j)] = false;
      }
    }
    undo(count);
    return false;
  }
  fs_remove(book.c_str());  // fails, as it should, while other files are left
  return true;
}
