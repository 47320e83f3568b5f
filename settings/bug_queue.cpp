#include "settings/bug_queue.h"

#include <rapidjson/document.h>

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

// The process-wide send buffer: a queued file's bytes (one more than is
// ever sent, to see a file that is too long) and a NUL.
char g_send_buffer[kBugReadMax + 2];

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

constexpr int kPostUnreadable = -1;
constexpr int kPostNotAReport = -2;

// The entry's bytes into the send buffer: 0 and their count, or
// kPostUnreadable. One byte past what is sent is read, to tell a whole file
// from a cut one.
int read_entry(const char* path, size_t* length) {
  FileHandle f(fs_fopen(path, "rb"));
  if (!f) return kPostUnreadable;
  size_t n = std::fread(g_send_buffer, 1, kBugReadMax + 1, f.get());
  if (std::ferror(f.get())) return kPostUnreadable;
  g_send_buffer[n] = 0;
  *length = n;
  return 0;
}

// Move the entry aside into the damaged folder under a name not taken
// there; false when it could not be moved (it stays, and is still never sent).
bool set_aside(const char* name, size_t length) {
  char from[kBugQueuePathSize], to[kBugQueuePathSize];
  if (!entry_path(from, sizeof from, name, length)) return false;
  fs_mkdir(kBugQueueDamagedFolder, 0755);
  for (int i = 0; i < kFreeNameTries; i++) {
    int n = i == 0 ? std::snprintf(to, sizeof to, "%s/%.*s", kBugQueueDamagedFolder, static_cast<int>(length), name)
                   : std::snprintf(to, sizeof to, "%s/%.*s.%d", kBugQueueDamagedFolder, static_cast<int>(length),
                                   name, i);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof to) return false;
    struct stat st;
    if (fs_stat(to, &st) == 0) continue;
    bool moved = fs_rename(from, to) == 0;
    std::fprintf(stderr, moved ? "folivex: the queued bug report %.*s is not a report; moved into damaged\n"
                               : "folivex: the queued bug report %.*s is not a report and could not be moved\n",
                 static_cast<int>(length), name);
    return moved;
  }
  return false;
}

// Is the named entry a report? False also when it cannot be read.
bool entry_is_report(const char* name, size_t length, bool* readable) {
  char path[kBugQueuePathSize];
  size_t n = 0;
  *readable = entry_path(path, sizeof path, name, length) && read_entry(path, &n) == 0;
  return *readable && n <= kBugReadMax && bug_report_valid(g_send_buffer, n);
}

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

bool bug_report_valid(const char* bytes, size_t length) {
  static const char* kKeys[] = {"app_version", "platform", "device", "description", "steps", "log", "contact"};
  if (length > kBugReadMax) return false;
  rapidjson::Document doc;
  // The form writes well-formed UTF-8 only.
  doc.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag>(bytes, length);
  if (doc.HasParseError() || !doc.IsObject()) return false;
  for (const char* key : kKeys) {
    auto member = doc.FindMember(key);
    if (member == doc.MemberEnd() || !member->value.IsString()) return false;
  }
  return true;
}

int bug_report_post(const char* path) {
  size_t n = 0;
  if (read_entry(path, &n) != 0) return kPostUnreadable;
  // What is not a report is never posted: the service would refuse it, and
  // it would be offered again at every visit.
  if (n > kBugReadMax || !bug_report_valid(g_send_buffer, n)) return kPostNotAReport;
  return https_post_json(kBugReportUrl, g_send_buffer, n);
}

BugSendResult bug_queue_send_one(const char* name, size_t length) {
  char path[kBugQueuePathSize];
  if (!entry_path(path, sizeof path, name, length)) return kBugNotSent;
  int status = bug_report_post(path);
  if (status == kPostNotAReport) {
    set_aside(name, length);
    return kBugDamaged;
  }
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

int bug_queue_set_aside_damaged() {
  char names[kBugQueueReadMax][kReadLineSize];
  int count = bug_queue_list(names, kBugQueueReadMax);
  int damaged = 0;
  for (int i = 0; i < count; i++) {
    bool readable = false;
    size_t length = std::strlen(names[i]);
    // One that cannot be read may be well again later: it stays, and the
    // resend stops at it as the queue always did.
    if (entry_is_report(names[i], length, &readable) || !readable) continue;
    set_aside(names[i], length);
    damaged++;
  }
  return damaged;
}

BugResendResult bug_queue_resend() {
  BugResendResult result{0, 0, 0, false, false};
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
    else if (sent == kBugDamaged) result.set_aside++;
    else result.refused++;
  }
  char all[kBugQueueReadMax + 1][kReadLineSize];
  result.remaining = bug_queue_list(all, kBugQueueReadMax + 1) > result.refused;
  return result;
}
