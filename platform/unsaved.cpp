// One flag per item, pending, and the reason of the newest failure. A streak
// starts at the first failure after a success (or at the first failure of
// the run) and is logged and told once; it ends at the next success, which
// is logged too, so the log shows when the change reached the disk after all.
#include "platform/unsaved.h"

#include "platform/linux/host.h"
#include "platform/platform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

struct UnsavedState {
  bool pending[kUnsavedCount] = {};
  int last_reason = 0;  // the newest failure's errno, for the summary
  int hold = 0;
  void (*hook)(UnsavedItem, int) = nullptr;
};

UnsavedState g_unsaved;

const char* const kItemText[kUnsavedCount] = {
    "your highlights and notes", "your place in the book", "your settings", "your settings",
    "your reading progress",
};

// Where each is kept, for the log.
const char* const kItemFile[kUnsavedCount] = {
    "the book's .notes file", "the book's .pos file", "settings.txt", "ui.txt", "library.tsv",
};

bool valid(UnsavedItem item) { return item >= 0 && item < kUnsavedCount; }

}  // namespace

bool unsaved_record(UnsavedItem item, bool ok, int err) {
  if (!valid(item)) return ok;
  UnsavedState& s = g_unsaved;
  if (ok) {
    if (s.pending[item]) host_error("%s saved after all (%s)", kItemText[item], kItemFile[item]);
    s.pending[item] = false;
    return ok;
  }
  if (err == 0) err = EIO;
  s.last_reason = err;
  if (s.pending[item]) return ok;
  // "settings.txt" and "ui.txt" are one thing to the user: told once.
  bool told = false;
  for (int i = 0; i < kUnsavedCount; i++)
    told = told || (s.pending[i] && std::strcmp(kItemText[i], kItemText[item]) == 0);
  s.pending[item] = true;
  // The log may lie on the very disk that is full: the line also goes to the
  // terminal the program was started from.
  host_error("%s could not be saved (%s: %s); kept in memory and saved again at the next save", kItemText[item],
             kItemFile[item], unsaved_reason_text(err));
  if (s.hold == 0 && s.hook && !told) s.hook(item, err);
  return ok;
}

bool unsaved_pending(UnsavedItem item) { return valid(item) && g_unsaved.pending[item]; }

bool unsaved_any() {
  for (bool p : g_unsaved.pending)
    if (p) return true;
  return false;
}

const char* unsaved_item_text(UnsavedItem item) { return valid(item) ? kItemText[item] : ""; }

const char* unsaved_reason_text(int err) {
  switch (err) {
    case ENOSPC: return "the disk is full";
    case EDQUOT: return "the disk quota is used up";
    case EROFS: return "the disk is read-only";
    case EACCES:
    case EPERM: return "the folder may not be written";
    default: return std::strerror(err);
  }
}

size_t unsaved_summary(char* out, size_t capacity) {
  if (!out || capacity == 0) return 0;
  out[0] = 0;
  if (!unsaved_any()) return 0;
  const char* reason = unsaved_reason_text(g_unsaved.last_reason ? g_unsaved.last_reason : EIO);
  // The items in the user's words, each once, joined by ", " and " and ".
  const char* words[kUnsavedCount];
  int count = 0;
  for (int i = 0; i < kUnsavedCount; i++) {
    if (!g_unsaved.pending[i]) continue;
    bool seen = false;
    for (int j = 0; j < count; j++) seen = seen || std::strcmp(words[j], kItemText[i]) == 0;
    if (!seen) words[count++] = kItemText[i];
  }
  size_t need_tail = std::strlen(reason) + 3;  // ": ", the reason, "."
  size_t n = static_cast<size_t>(std::snprintf(out, capacity, "Could not save "));
  for (int i = 0; i < count; i++) {
    const char* joint = i == 0 ? "" : (i == count - 1 ? " and " : ", ");
    size_t add = std::strlen(joint) + std::strlen(words[i]);
    // An item that does not fit with the reason is left out whole.
    if (n + add + need_tail >= capacity) break;
    n += static_cast<size_t>(std::snprintf(out + n, capacity - n, "%s%s", joint, words[i]));
  }
  if (n + need_tail >= capacity) {
    out[0] = 0;
    return 0;
  }
  n += static_cast<size_t>(std::snprintf(out + n, capacity - n, ": %s.", reason));
  return n;
}

void unsaved_notice_install_failed(int err) {
  char notice[kNoticeMax + 1];
  std::snprintf(notice, sizeof notice,
                "Could not install the books and dictionaries that come with Velloran Vuv: %s. They are installed "
                "at the next start.",
                unsaved_reason_text(err ? err : EIO));
  platform_push_notice(notice);
}

void unsaved_log_end(const char* summary) { host_error("ending with unsaved changes: %s", summary); }

void unsaved_set_hook(void (*first_failure)(UnsavedItem item, int err)) { g_unsaved.hook = first_failure; }

void unsaved_hold_telling(bool hold) {
  if (hold) g_unsaved.hold++;
  else if (g_unsaved.hold > 0) g_unsaved.hold--;
}

void unsaved_reset() {
  auto hook = g_unsaved.hook;
  g_unsaved = UnsavedState{};
  g_unsaved.hook = hook;
}
