// The background download. See download.h.
//
// The record is shared with the worker without a lock: the state and the
// stop flag are atomic, and every other field (with the host paths below) is
// written by the application thread only while no worker runs. The worker's
// last store to the state hands everything back.
#include "store/download.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "book/zip.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "platform/services.h"
#include "platform/text.h"
#include "store/hosts.h"
#include "store/zip_audio.h"

namespace {

constexpr char kPartSuffix[] = ".part";
const char kDocumentsRoot[] = "/mnt/us/documents/";
const char* const kDestinationRoots[] = {kDocumentsRoot, "/mnt/us/fv/state/"};
// A body sent without its length that is this many percent or more short
// of the size the catalogue gives was cut off (such a server closes early
// the same way as one that finished). Smaller differences are the
// catalogue's rounding. A body of a given length is checked by the transfer.
constexpr uint64_t kShortPercent = 5;
// Reading an archive's directory to see it is whole holds at most this much.
constexpr uint32_t kDirectoryCheckMax = 64u << 20;

DownloadJob g_job;

// The host paths of the destination and of its ".part" file, mapped when the
// download starts so a path that does not fit refuses the start.
struct HostPaths {
  char dest[kMappedPathMax];
  char part[kMappedPathMax];
};
HostPaths g_host;

// Why the last download failed: written by the worker before its last state,
// so it is read whole once the state says failed.
DownloadFailure g_failure;

// download_show_sample's progress; only while no worker runs.
struct Sample {
  bool active;
  uint64_t done;
};
Sample g_sample;

// The folder (device path) an import on the worker unpacks, and whether
// that worker still runs (its wake-up event comes after its last state).
char g_import_folder[kDownloadDestSize];
std::atomic<bool> g_import_running{false};

// The host path of a device path, copied into out (kMappedPathMax bytes).
bool map_into(const char* path, char* out) {
  const char* mapped = fs_map_path(path, out, kMappedPathMax);
  if (!mapped) return false;
  if (mapped != out) {
    size_t n = std::strlen(mapped);
    if (n >= kMappedPathMax) return false;
    std::memcpy(out, mapped, n + 1);
  }
  return true;
}

bool same_host(std::string_view host, const char* allowed) {
  size_t n = std::strlen(allowed);
  if (host.size() != n) return false;
  for (size_t i = 0; i < n; i++) {
    char c = host[i];
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
    if (c != allowed[i]) return false;
  }
  return true;
}

// Under one of the two roots, no ".." component, a file name at the end.
bool destination_acceptable(const char* dest) {
  const char* rest = nullptr;
  for (const char* root : kDestinationRoots) {
    if (std::strncmp(dest, root, std::strlen(root)) == 0) rest = dest + std::strlen(root);
  }
  if (!rest || !*rest) return false;
  std::string_view path(rest);
  if (path.back() == '/') return false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

bool ends_with_ext(const char* path, const char* ext) {
  size_t n = std::strlen(path);
  size_t e = std::strlen(ext);
  return n > e && str_casecmp_ascii(path + n - e, ext) == 0;
}

bool ends_with_zip(const char* path) { return std::strlen(path) >= 5 && ends_with_ext(path, ".zip"); }

// One line in the log for each failed download: the host and why, never the
// path or query (they may carry tokens).
void log_failure(const char* url, const char* why) {
  std::string_view rest(url);
  size_t scheme = rest.find("://");
  if (scheme != std::string_view::npos) rest.remove_prefix(scheme + 3);
  std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
  std::fprintf(stderr, "folivex: download from %.*s failed: %s\n", static_cast<int>(host.size()), host.data(),
               why[0] ? why : "unknown reason");
  std::fflush(stderr);
}

// Whether a finished body is whole as far as it can be told: not well short
// of the size the catalogue gave, and for a ZIP-based format a central
// directory at its end (a cut-off archive has none). why gets the reason.
bool body_complete(const char* part, uint64_t expected, bool length_given, const char* dest, char* why,
                   size_t why_size) {
  struct stat st;
  if (stat(part, &st) != 0) {
    std::snprintf(why, why_size, "cannot read the file: %s", std::strerror(errno));
    return false;
  }
  uint64_t size = static_cast<uint64_t>(st.st_size);
  if (!length_given && expected > 0 && size < expected - expected / 100 * kShortPercent - expected % 100 * kShortPercent / 100) {
    std::snprintf(why, why_size, "cut short: %llu of %llu bytes", static_cast<unsigned long long>(size),
                  static_cast<unsigned long long>(expected));
    return false;
  }
  if (ends_with_ext(dest, ".epub") || ends_with_ext(dest, ".zip") || ends_with_ext(dest, ".cbz")) {
    FILE* file = std::fopen(part, "rbe");
    ZipDirectory directory;
    bool whole = file && zip_read_directory(file, size, kDirectoryCheckMax, &directory);
    if (file) std::fclose(file);
    if (!whole) {
      std::snprintf(why, why_size, "%s", "no archive directory (cut short?)");
      return false;
    }
  }
  return true;
}

// Put the finished ".part" in the documents folder without replacing what
// the reader has: a taken name gets "Name (2).ext" and on, unless the file
// there holds the very same bytes (then the new copy is dropped).
struct PlaceContext {
  const char* part;  // device paths
  bool same;         // the file was there already
};

int place_take(const char* target, void* context) {
  PlaceContext* c = static_cast<PlaceContext*>(context);
  if (fs_rename_noreplace(c->part, target) == 0) return 0;
  if (errno != EEXIST) return -1;
  if (file_same_bytes(c->part, target)) {
    c->same = true;
    fs_remove(c->part);
    return 0;
  }
  errno = EEXIST;
  return -1;
}

bool place_in_documents(const char* part, const char* dest, char* why, size_t why_size) {
  const char* name = path_file_name(dest);
  std::string folder(dest, static_cast<size_t>(name - dest - 1));
  PlaceContext context{part, false};
  char target[kDownloadDestSize + 16];
  if (path_take_free_name(folder.c_str(), name, false, target, sizeof target, place_take, &context)) return true;
  std::snprintf(why, why_size, "cannot keep the file: %s", errno ? std::strerror(errno) : "no free name");
  return false;
}

int rename_noreplace(const char* target, void* context) {
  return renameat2(AT_FDCWD, static_cast<const char*>(context), AT_FDCWD, target, RENAME_NOREPLACE);
}

// Unpack the downloaded archive into a folder named by the destination
// without ".zip" (a free name when that is taken). The archive goes only
// when every member it holds came out; otherwise it stays under the
// destination's name (or a free one beside it: a file of the reader's is
// never replaced), remembered so the documents folder's import does not try
// it again, and the message says why. A stopped unpacking leaves nothing.
DownloadState finish_archive(const char* part, const char* dest) {
  std::string path(dest);
  size_t slash = path.rfind('/');
  std::string documents = path.substr(0, slash);
  std::string file = path.substr(slash + 1);
  std::string name = file.substr(0, file.size() - 4);
  ZipUnpackResult r = zip_unpack_archive(part, documents.c_str(), name.c_str());
  if (!r.placed && r.extract.failure == kZipStopped) {
    std::remove(part);
    return kDownloadFailed;
  }
  if (r.placed && r.archive_done) {
    std::remove(part);
    return kDownloadDone;
  }
  char kept[kMappedPathMax];
  char message[kZipMessageSize];
  if (path_take_free_name(documents.c_str(), file.c_str(), false, kept, sizeof kept, rename_noreplace,
                          const_cast<char*>(part))) {
    zip_import_remember_failure(kept);
    zip_unpack_message(r, path_file_name(kept), message, sizeof message);
  } else {
    std::remove(part);
    zip_unpack_message(r, file.c_str(), message, sizeof message);
  }
  zip_set_message(message);
  return r.placed ? kDownloadDone : kDownloadFailed;
}

// The documents folder's import of dropped archives, on the worker so the
// window answers (and Stop stops it) while large archives unpack.
// The end wakes the application thread's wait as a change of the documents
// folder: it acknowledges the end, lists what came and says what did not.
void import_thread(void*) {
  zip_import_archives(g_import_folder);
  g_job.state.store(g_job.cancel.load() != 0 ? kDownloadFailed : kDownloadDone);
  platform_push_event(kInputDocumentsChanged, 0, 0);
  g_import_running.store(false);
}

}  // namespace

namespace {

// "<name>.<ext>.part" with ext of 1 to 16 letters or digits.
bool stale_part_name(const char* name, bool any_stem) {
  std::string_view n(name);
  constexpr std::string_view kSuffix(kPartSuffix);
  if (n.size() <= kSuffix.size() || n.substr(n.size() - kSuffix.size()) != kSuffix) return false;
  if (any_stem) return true;
  n.remove_suffix(kSuffix.size());
  size_t dot = n.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string_view ext = n.substr(dot + 1);
  if (ext.empty() || ext.size() > 16) return false;
  for (char c : ext) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

int remove_parts_in(const char* folder, bool any_stem) {
  int removed = 0;
  DIR* dir = fs_opendir(folder);
  if (!dir) return 0;
  while (struct dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.' || !stale_part_name(e->d_name, any_stem)) continue;
    std::string path = std::string(folder) + "/" + e->d_name;
    struct stat st;
    char host[kMappedPathMax];
    // Regular files only, never through a link.
    if (!map_into(path.c_str(), host) || lstat(host, &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (unlink(host) == 0) removed++;
  }
  closedir(dir);
  return removed;
}

}  // namespace

int download_remove_stale_parts() {
  if (download_busy()) return 0;
  return remove_parts_in("/mnt/us/documents", false) + remove_parts_in("/mnt/us/fv/state", true);
}

bool download_url_allowed(const char* url) {
  static const char kScheme[] = "https://";
  if (!url || std::strncmp(url, kScheme, sizeof kScheme - 1) != 0) return false;
  for (const char* p = url; *p; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 32 || c == 127 || c == '\'' || c == '"' || c == ' ' || c == '\\') return false;
  }
  std::string_view rest(url + sizeof kScheme - 1);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) return false;
  size_t colon = authority.find(':');
  std::string_view host = authority.substr(0, colon);
  if (colon != std::string_view::npos && authority.substr(colon + 1) != "443") return false;
  for (const char* allowed : kDownloadHosts) {
    if (same_host(host, allowed)) return true;
  }
  return false;
}

bool download_start(const char* url, const char* dest_path, uint64_t expected_size) {
  if (download_busy() || !url || !dest_path) return false;
  size_t url_length = std::strlen(url);
  size_t dest_length = std::strlen(dest_path);
  if (url_length >= kDownloadUrlSize || !download_url_allowed(url)) return false;
  if (dest_length >= kDownloadDestSize || dest_length + sizeof kPartSuffix > kDownloadPartSize) return false;
  if (!destination_acceptable(dest_path)) return false;
  char part_path[kDownloadPartSize];
  std::snprintf(part_path, sizeof part_path, "%s%s", dest_path, kPartSuffix);
  HostPaths host;
  if (!map_into(dest_path, host.dest) || !map_into(part_path, host.part)) return false;
  g_host = host;
  g_sample = Sample{};
  std::memcpy(g_job.url, url, url_length + 1);
  std::memcpy(g_job.dest_path, dest_path, dest_length + 1);
  std::memcpy(g_job.part_path, part_path, dest_length + sizeof kPartSuffix);
  g_job.expected_size = expected_size;
  g_job.cancel.store(0);
  g_job.state.store(kDownloadRunning);
  if (!thread_start(download_thread, nullptr)) {
    g_job.state.store(kDownloadIdle);
    return false;
  }
  return true;
}

bool download_start_import(const char* folder) {
  if (download_busy() || !folder) return false;
  size_t length = std::strlen(folder);
  char first[kZipImportNameSize];
  if (length + 1 + sizeof first > kDownloadDestSize || !zip_import_waiting(folder, first, sizeof first)) return false;
  g_sample = Sample{};
  std::memcpy(g_import_folder, folder, length + 1);
  std::snprintf(g_job.dest_path, sizeof g_job.dest_path, "%s/%s", folder, first);
  g_job.url[0] = 0;
  g_job.part_path[0] = 0;
  g_job.expected_size = 0;
  g_job.cancel.store(0);
  g_job.state.store(kDownloadUnpacking);
  g_import_running.store(true);
  if (!thread_start(import_thread, nullptr)) {
    g_import_running.store(false);
    g_job.state.store(kDownloadIdle);
    return false;
  }
  return true;
}

bool download_import_running() { return g_import_running.load(); }

void download_thread(void*) {
  const char* part = g_host.part;
  const char* dest = g_host.dest;
  std::remove(part);
  HttpsGetReport report{};
  int status = https_get_to_file_report(g_job.url, part, &g_job.cancel, download_url_allowed, &report);
  g_failure = {report.failure, report.status};
  char* why = report.why;
  bool in_documents = std::strncmp(g_job.dest_path, kDocumentsRoot, sizeof kDocumentsRoot - 1) == 0;
  DownloadState end;
  if (g_job.cancel.load() != 0) {
    std::remove(part);  // stopped by the user: not a failure to log
    end = kDownloadFailed;
  } else if (status != 200 ||
             !body_complete(part, g_job.expected_size, report.length_given, dest, why, sizeof report.why)) {
    if (status == 200) g_failure.kind = kHttpsFailureBroken;  // a body cut short
    std::remove(part);
    log_failure(g_job.url, why);
    end = kDownloadFailed;
  } else if (ends_with_zip(dest)) {
    g_job.state.store(kDownloadUnpacking);
    end = finish_archive(part, dest);
    if (end == kDownloadFailed && g_job.cancel.load() == 0) log_failure(g_job.url, "the archive could not be unpacked");
  } else if (in_documents ? !place_in_documents(g_job.part_path, g_job.dest_path, why, sizeof report.why)
                          : std::rename(part, dest) != 0) {
    if (!in_documents) std::snprintf(why, sizeof report.why, "cannot keep the file: %s", std::strerror(errno));
    g_failure.kind = kHttpsFailureWrite;
    std::remove(part);
    log_failure(g_job.url, why);
    end = kDownloadFailed;
  } else {
    end = kDownloadDone;
  }
  g_job.state.store(end);  // the worker's last touch of the record
}

DownloadFailure download_failure() {
  if (g_job.state.load() != kDownloadFailed) return {};
  return g_failure;
}

DownloadState download_status(uint64_t* done, uint64_t* total) {
  DownloadState state = static_cast<DownloadState>(g_job.state.load());
  if (total) *total = g_job.expected_size;
  if (done) {
    *done = 0;
    if (state == kDownloadRunning && g_sample.active) {
      *done = g_sample.done;
    } else if (state == kDownloadRunning) {
      struct stat st;
      if (stat(g_host.part, &st) == 0) *done = static_cast<uint64_t>(st.st_size);
    } else if (state == kDownloadDone || state == kDownloadUnpacking) {
      *done = g_job.expected_size;
    }
  }
  return state;
}

void download_cancel() {
  if (!download_busy()) return;
  g_job.cancel.store(1);
  if (g_sample.active) g_job.state.store(kDownloadFailed);
}

void download_ack() {
  uint32_t state = g_job.state.load();
  if (state == kDownloadDone || state == kDownloadFailed) {
    g_sample = Sample{};
    g_job.state.store(kDownloadIdle);
  }
}

void download_show_sample(const char* dest_path, uint64_t done, uint64_t total) {
  if (download_busy() && !g_sample.active) return;
  text_copy_z(g_job.dest_path, sizeof g_job.dest_path, dest_path ? dest_path : "");
  g_job.url[0] = 0;
  g_job.part_path[0] = 0;
  g_job.expected_size = total;
  g_job.cancel.store(0);
  g_sample = Sample{true, done};
  g_job.state.store(kDownloadRunning);
}

const char* download_dest_path() { return g_job.dest_path; }

bool download_busy() {
  uint32_t state = g_job.state.load();
  return state == kDownloadRunning || state == kDownloadUnpacking;
}

std::atomic<int>& download_cancel_flag() { return g_job.cancel; }
