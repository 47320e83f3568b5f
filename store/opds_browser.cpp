// The OPDS browser. See opds_browser.h.
#include "store/opds_browser.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "book/position.h"
#include "library/view.h"
#include "platform/device.h"
#include "platform/file_handle.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "ui/list_menu.h"
#include "ui/toast.h"

namespace {

constexpr size_t kFeedUrlMax = 1199;
constexpr size_t kQuotedMax = 4 * kFeedUrlMax + 8;  // a quoted URL: each quote takes four bytes
constexpr size_t kDestinationMax = 200;

// The fetched file: present and not empty, and changed when one was there.
struct FileStamp {
  bool present;
  int64_t size;
  int64_t mtime_ns;
};
FileStamp stamp(const char* path) {
  struct stat st;
  if (fs_stat(path, &st) != 0) return {false, 0, 0};
  return {true, static_cast<int64_t>(st.st_size),
          static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// Fetch the book: false when nothing (new) arrived.
bool fetch(std::string_view url, std::string_view title) {
  char name[kOpdsFileNameMax + 1];
  opds_file_name(title, name, sizeof name);
  char destination[kDestinationMax];
  std::snprintf(destination, sizeof destination, "/mnt/us/documents/%s.epub", name);
  char quoted_url[kQuotedMax];
  char quoted_destination[kDestinationMax + 16];
  if (!text_shell_quote(quoted_url, sizeof quoted_url, url.data(), url.size()) ||
      !text_shell_quote(quoted_destination, sizeof quoted_destination, destination, std::strlen(destination))) {
    return false;
  }
  char command[kOpdsCommandSize];
  int n = std::snprintf(command, sizeof command, "%s fetch %s %s >/dev/null 2>&1", kMorningScript, quoted_url,
                        quoted_destination);
  if (n < 0 || static_cast<size_t>(n) >= sizeof command) return false;
  FileStamp before = stamp(destination);
  ui_message_box("Downloading...");
  run_command(command);
  FileStamp after = stamp(destination);
  bool changed = !before.present || before.size != after.size || before.mtime_ns != after.mtime_ns;
  return after.present && after.size > 0 && changed;
}

}  // namespace

size_t opds_list_read(char (*lines)[kOpdsLineMax + 1], size_t max_lines) {
  char path[kMappedPathMax];
  int n = std::snprintf(path, sizeof path, "%s/%s", book_state_folder(), kOpdsListName);
  if (n < 0 || static_cast<size_t>(n) >= sizeof path) return 0;
  FILE* f = fs_fopen(path, "r");
  if (!f) return 0;
  FileHandle holder(f);
  size_t count = 0;
  // One more byte than a line holds: a longer line is read in pieces, each
  // taken as a line, as the list's writer never makes one.
  char line[kOpdsLineMax + 2];
  while (count < max_lines && std::fgets(line, sizeof line, f)) {
    size_t len = std::strlen(line);
    while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r' || line[len - 1] == ' ')) line[--len] = 0;
    if (!std::memchr(line, '\t', len) || len > kOpdsLineMax) continue;
    std::memcpy(lines[count++], line, len + 1);
  }
  return count;
}

OpdsLine opds_line_fields(const char* line) {
  std::string_view text(line);
  OpdsLine out{text.empty() ? '\0' : text[0], {}, {}};
  size_t first = text.find('\t');
  if (first == std::string_view::npos) return out;
  size_t second = text.find('\t', first + 1);
  out.title = text.substr(first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1);
  if (second != std::string_view::npos) out.url = text.substr(second + 1);
  return out;
}

char* opds_file_name(std::string_view title, char* out, size_t capacity) {
  size_t n = std::min({title.size(), kOpdsFileNameMax, capacity - 1});
  for (size_t i = 0; i < n; i++) {
    char c = title[i];
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == ' ';
    out[i] = keep ? c : '_';
  }
  out[n] = 0;
  return out;
}

void opds_browser_screen(const char* url, size_t length) {
  char feed[kFeedUrlMax + 1];
  text_copy_z(feed, sizeof feed, std::string_view(url ? url : "", url ? length : 0));
  static char lines[kOpdsBrowserLines][kOpdsLineMax + 1];
  static char labels[kOpdsBrowserLines][kOpdsLabelMax + 1];
  for (size_t loads = 0;;) {
    ui_message_box("Loading feed...");
    char quoted[kQuotedMax];
    char command[kOpdsCommandSize];
    if (text_shell_quote(quoted, sizeof quoted, feed, std::strlen(feed))) {
      int n = std::snprintf(command, sizeof command, "%s opds %s >/dev/null 2>&1", kMorningScript, quoted);
      if (n > 0 && static_cast<size_t>(n) < sizeof command) run_command(command);
    }
    size_t count = opds_list_read(lines, kOpdsBrowserLines);
    if (count == 0) {
      ui_message_box("Feed empty or unreachable");
      return;
    }
    ListMenuItem items[kOpdsBrowserLines];
    for (size_t i = 0; i < count; i++) {
      text_copy_z(labels[i], sizeof labels[i], opds_line_fields(lines[i]).title);
      items[i] = {labels[i], std::strlen(labels[i])};
    }
    OptionalIndex chosen = ui_list_menu("Free books", items, count, nullptr, kListRowsLabelValue);
    if (!chosen.present || chosen.index >= count) return;
    OpdsLine line = opds_line_fields(lines[chosen.index]);
    if (line.kind == 'C') {
      if (++loads >= kOpdsLoadsMax) return;
      text_copy_z(feed, sizeof feed, line.url);
      continue;
    }
    bool arrived = fetch(line.url, line.title);
    library_rescan();
    ui_message_box(arrived ? "Downloaded to library" : "Download failed. Check the link and Wi-Fi.");
    return;
  }
}
