// Bringing the user's files into the documents folder: drops, the open-file
// dialog, and opening the folder in the file manager.
//
// A file is copied to a hidden temporary name in "documents" and then linked
// under its own name, which fails when that name exists: a half-copied book
// never shows under its real name and an existing one is never replaced. A
// folder is copied into a hidden temporary folder and renamed into place
// whole. Symbolic links are skipped everywhere; a folder that holds the data
// folder (or is it) is refused, since it would be copied into itself.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/host.h"
#include "platform/linux/portal.h"
#include "platform/platform.h"
#include "platform/services.h"

extern char** environ;

namespace {

constexpr int kFolderDepthMax = 32;
constexpr size_t kFolderPathMax = 1090;  // longest folder path taken, in bytes
constexpr int kRenameTries = 999;

std::atomic<bool> g_dialog_open{false};

bool has_import_extension(const std::string& name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  const char* ext = name.c_str() + dot;
  for (const char* const* p = kImportPatterns; *p; p++) {
    if (strcasecmp(ext, *p + 1) == 0) return true;  // pattern "*.epub" -> ".epub"
  }
  return false;
}

std::string base_name(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool copy_fd(int in, int out) {
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    ssize_t done = 0;
    while (done < n) {
      ssize_t w = write(out, buffer + done, (size_t)(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      done += w;
    }
  }
}

// Copies the regular file name (inside the folder open at dir_fd) to target,
// a new file that must not exist yet.
bool copy_file_at(int dir_fd, const char* name, const std::string& target) {
  int in = openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st;
  if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(in);
    return false;
  }
  int out = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) {
    close(in);
    return false;
  }
  bool ok = copy_fd(in, out);
  close(in);
  if (close(out) != 0) ok = false;
  if (!ok) unlink(target.c_str());
  return ok;
}

void remove_tree(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    if (DIR* dir = opendir(path.c_str())) {
      while (struct dirent* e = readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        remove_tree(path + "/" + e->d_name);
      }
      closedir(dir);
    }
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

// Copies the folder open at source_fd into the existing folder target; links
// and anything but files and folders are skipped.
bool copy_tree(int source_fd, const std::string& target, int depth) {
  if (depth > kFolderDepthMax) return false;
  DIR* dir = fdopendir(source_fd);
  if (!dir) {
    close(source_fd);
    return false;
  }
  bool ok = true;
  while (struct dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    struct stat st;
    if (fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    std::string child = target + "/" + e->d_name;
    if (S_ISREG(st.st_mode)) {
      if (!copy_file_at(dirfd(dir), e->d_name, child)) ok = false;
    } else if (S_ISDIR(st.st_mode)) {
      int sub = openat(dirfd(dir), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0 || mkdir(child.c_str(), 0755) != 0) {
        if (sub >= 0) close(sub);
        ok = false;
        continue;
      }
      if (!copy_tree(sub, child, depth + 1)) ok = false;
    }
  }
  closedir(dir);
  return ok;
}

bool import_folder(const std::string& source, const std::string& documents) {
  if (source.size() > kFolderPathMax) return false;
  char* real_source = realpath(source.c_str(), nullptr);
  char* real_data = realpath(host_data_folder(), nullptr);
  bool refused = !real_source || !real_data;
  if (!refused) {
    size_t n = std::strlen(real_source);
    refused = std::strncmp(real_data, real_source, n) == 0 &&
              (real_data[n] == 0 || real_data[n] == '/' || (n == 1 && real_source[0] == '/'));
  }
  std::free(real_source);
  std::free(real_data);
  if (refused) return false;

  int source_fd = open(source.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (source_fd < 0) return false;
  std::string temp = documents + "/.import-XXXXXX";
  std::vector<char> temp_buffer(temp.begin(), temp.end());
  temp_buffer.push_back(0);
  if (!mkdtemp(temp_buffer.data())) {
    close(source_fd);
    return false;
  }
  temp = temp_buffer.data();
  chmod(temp.c_str(), 0755);
  if (!copy_tree(source_fd, temp, 0)) {
    remove_tree(temp);
    return false;
  }
  // Into place under its own name, or "name (2)", "name (3)", ...
  std::string name = base_name(source);
  for (int n = 1; n <= kRenameTries; n++) {
    std::string target = documents + "/" + name;
    if (n > 1) target += " (" + std::to_string(n) + ")";
    if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EEXIST) break;
  }
  remove_tree(temp);
  return false;
}

bool import_regular_file(const std::string& source, const std::string& documents) {
  std::string name = base_name(source);
  if (!has_import_extension(name)) return false;
  std::string target = documents + "/" + name;
  struct stat st;
  if (lstat(target.c_str(), &st) == 0) return false;
  std::string temp = documents + "/.import-XXXXXX";
  std::vector<char> temp_buffer(temp.begin(), temp.end());
  temp_buffer.push_back(0);
  int out = mkostemp(temp_buffer.data(), O_CLOEXEC);
  if (out < 0) return false;
  temp = temp_buffer.data();
  fchmod(out, 0644);
  int in = open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  bool ok = in >= 0 && fstat(in, &st) == 0 && S_ISREG(st.st_mode) && copy_fd(in, out);
  if (in >= 0) close(in);
  if (close(out) != 0) ok = false;
  // link() refuses an existing name, so a file that appeared meanwhile stays.
  // Folders without hard links (FAT, exFAT on a stick) take a rename after
  // one more look for the name.
  if (ok && link(temp.c_str(), target.c_str()) != 0) {
    ok = errno != EEXIST && lstat(target.c_str(), &st) != 0 && errno == ENOENT &&
         rename(temp.c_str(), target.c_str()) == 0;
  }
  unlink(temp.c_str());
  return ok;
}

// Starts argv without a shell, standard input from /dev/null; with out_fd
// set, its standard output goes into a pipe whose reading end is put there.
// The child's id, or -1 when it could not be started.
pid_t start_program(const char* const* argv, int* out_fd) {
  int pipe_fds[2] = {-1, -1};
  if (out_fd && pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out_fd) posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid;
  int r = posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (out_fd) {
    close(pipe_fds[1]);
    if (r != 0) close(pipe_fds[0]);
    else *out_fd = pipe_fds[0];
  }
  return r == 0 ? pid : -1;
}

// Runs argv as start_program does and collects its standard output into out.
// The child's exit status, or -1 when it could not be started.
int spawn_program(const char* const* argv, std::string* out) {
  int out_fd = -1;
  pid_t pid = start_program(argv, &out_fd);
  if (pid < 0) return -1;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(out_fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (out->size() < (1u << 20)) out->append(buffer, (size_t)n);
  }
  close(out_fd);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// zenity or kdialog when the portal is not there: 1 chosen, 0 cancelled, -1 none.
int choose_files_with_program(std::vector<std::string>* paths) {
  std::string globs;
  for (const char* const* p = kImportPatterns; *p; p++) {
    if (!globs.empty()) globs += ' ';
    globs += *p;
  }
  std::string zenity_filter = "--file-filter=Books and audiobooks | " + globs;
  const char* zenity[] = {"zenity", "--file-selection", "--multiple", "--separator=\n",
                          "--title=Add books and audiobooks", zenity_filter.c_str(), "--file-filter=All files | *",
                          nullptr};
  std::string kdialog_filter = globs + "|Books and audiobooks";
  const char* home = std::getenv("HOME");
  const char* kdialog[] = {"kdialog", "--title", "Add books and audiobooks", "--getopenfilename",
                           home && home[0] ? home : "/", kdialog_filter.c_str(), "--multiple", "--separate-output",
                           nullptr};
  for (const char* const* argv : {zenity, kdialog}) {
    std::string out;
    int status = spawn_program(argv, &out);
    if (status < 0 || status == 127) continue;
    if (status != 0) return 0;
    size_t start = 0;
    while (start < out.size()) {
      size_t end = out.find('\n', start);
      if (end == std::string::npos) end = out.size();
      if (end > start && out[start] == '/') paths->push_back(out.substr(start, end - start));
      start = end + 1;
    }
    return 1;
  }
  return -1;
}

void dialog_thread(void*) {
  std::vector<std::string> paths;
  int r = portal_choose_files(&paths);
  if (r < 0) r = choose_files_with_program(&paths);
  bool any = false;
  for (const std::string& path : paths) {
    if (path.size() < 1200 && platform_import_file(path.c_str())) any = true;
  }
  g_dialog_open.store(false);
  if (any) platform_push_event(kInputDocumentsChanged, 0, 0);
  // Never a request that silently comes to nothing.
  if (r < 0) platform_push_notice(kImportNoDialogNotice);
  else if (!any && !paths.empty()) platform_push_notice(kImportNothingAddedNotice);
}

// Tells the user where the folder is when nothing could show it (no file
// manager: xdg-open ends with a failure, or cannot be started at all).
void folder_not_shown(const std::string& documents) {
  std::string text = kNoFileManagerNotice + documents + ".";
  platform_push_notice(text.size() <= kNoticeMax ? text.c_str() : kNoFileManagerShortNotice);
}

struct FolderOpener {
  pid_t pid;
  std::string documents;
};

void folder_opener_thread(void* arg) {
  std::unique_ptr<FolderOpener> opener(static_cast<FolderOpener*>(arg));
  int status = 0;
  while (waitpid(opener->pid, &status, 0) < 0) {
    if (errno != EINTR) return;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) folder_not_shown(opener->documents);
}

}  // namespace

bool platform_import_file(const char* host_path) {
  if (!host_path || !host_path[0]) return false;
  std::string documents = host_documents_folder();
  if (documents.empty()) return false;
  mkdir(documents.c_str(), 0755);
  struct stat st;
  if (lstat(host_path, &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) return import_folder(host_path, documents);
  if (S_ISREG(st.st_mode)) return import_regular_file(host_path, documents);
  return false;  // links, devices, sockets
}

void platform_open_file_dialog() {
  if (g_dialog_open.exchange(true)) return;
  if (!thread_start(dialog_thread, nullptr)) g_dialog_open.store(false);
}

void platform_open_documents_folder() {
  std::string documents = host_documents_folder();
  if (documents.empty()) return;
  const char* argv[] = {"xdg-open", documents.c_str(), nullptr};
  pid_t pid = start_program(argv, nullptr);
  if (pid < 0) {
    folder_not_shown(documents);
    return;
  }
  auto* opener = new FolderOpener{pid, documents};
  if (!thread_start(folder_opener_thread, opener)) {
    delete opener;
    waitpid(pid, nullptr, WNOHANG);
  }
}
