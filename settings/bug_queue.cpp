#include "settings/bug_queue.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "platform/atomic_file.h"
#include "platform/file_handle.h"
#include "platform/paths.h"
#include "platform/services.h"
#include "store/hosts.h"

namespace {

constexpr const char kSuffix[] = ".json";
constexpr int kFreeNameTries = 1000;

// The process-wide send buffer: a queued file's bytes and a NUL.
char g_send_buffer[kBugReadMax + 1];

// "<digits>.json", the only names the queue holds ("x.json.tmp" is a write
// cut short, never a report).
bool is_entry_name(const char* name) {
  size_t n = std::strlen(name), suffix = sizeof kSuffix - 1;
  if (n <= suffix || std::strcmp(name + n - suffix, kSuffix) != 0) return false;
  for (size_t i = 0; i < n - suffix; i++)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

bool entry_path(char* out, size_t capacity, const char* name, size_t length) {
  int n = std::snprintf(out, capacity, "%s/%.*s", kBugQueueFolder, static_cast<int>(length), name);
  return n > 0 && static_cast<size_t>(n) < capacity;
}

bool refused(int status) { return status >= 400 && status < 500 && status != 408 && status != 429; }

}  // namespace

int bug_queue_list(char (*names)[kReadLineSize], int max) {
  list_dir_to_file(kBugQueueFolder, kBugQueueList);
  char rows[kBugQueueReadMax][kReadLineSize];
  int count = read_lines(kBugQueueList, rows, kBugQueueReadMax, 0);
  int kept = 0;
  for (int i = 0; i < count && kept < max; i++)
    if (is_entry_name(rows[i])) std::memcpy(names[kept++], rows[i], kReadLineSize);
  return kept;
}

bool bug_queue_save(const char* body, size_t length, char* name, size_t capacity) {
  fs_mkdir(kBugQueueFolder, 0755);
  char path[kBugQueuePathSize];
  int64_t second = time_now();
  for (int i = 0; i < kFreeNameTries; i++, second++) {
    std::snprintf(name, capacity, "%" PRId64 "%s", second, kSuffix);
    struct stat st;
    if (!entry_path(path, sizeof path, name, std::strlen(name))) break;
    if (fs_stat(path, &st) != 0) return file_write_atomic(path, body, length);
  }
  name[0] = 0;
  return false;
}

int bug_report_post(const char* path) {
  FileHandle f(fs_fopen(path, "rb"));
  if (!f) return -1;
  size_t n = std::fread(g_send_buffer, 1, kBugReadMax, f.get());
  g_send_buffer[n] = 0;
  return https_post_json(kBugReportUrl, g_send_buffer, n);
}

BugSendResult bug_queue_send_one(const char* name, size_t length) {
  char path[kBugQueuePathSize];
  if (!entry_path(path, sizeof path, name, length)) return kBugNotSent;
  int status = bug_report_post(path);
  if (status >= 200 && status <= 299) {
    fs_remove(path);
    return kBugSent;
  }
  if (refused(status)) {
    std::fprintf(stderr, "folivex: the bug report %.*s was refused (status %d) and stays queued\n",
                 static_cast<int>(length), name, status);
    return kBugRefused;
  }
  return status > 0 ? kBugServiceBusy : kBugNotSent;
}

BugResendResult bug_queue_resend() {
  BugResendResult result{0, 0, false, false};
  // Refused reports stay in the queue: walking the listed names (rather than
  // sending whichever is first) passes over them to the rest.
  char names[kBugQueueReadMax][kReadLineSize];
  int count = bug_queue_list(names, kBugQueueReadMax);
  for (int i = 0; i < count; i++) {
    BugSendResult sent = bug_queue_send_one(names[i], std::strlen(names[i]));
    if (sent == kBugNotSent || sent == kBugServiceBusy) {
      result.service_busy = sent == kBugServiceBusy;
      break;
    }
    if (sent == kBugSent) result.sent++;
    else result.refused++;
  }
  char all[kBugQueueReadMax + 1][kReadLineSize];
  result.remaining = bug_queue_list(all, kBugQueueReadMax + 1) > result.refused;
  return result;
}
