#include "ui/ui_state.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string>
#include <string_view>

#include "platform/atomic_file.h"
#include "platform/file_handle.h"
#include "platform/paths.h"
#include "platform/read_lines.h"
#include "platform/unsaved.h"
#include "resources/time_zones.h"

namespace {

constexpr const char* kUiPath = "/mnt/us/fv/state/ui.txt";
constexpr const char* kTzPath = "/mnt/us/fv/state/tz.txt";
constexpr size_t kUiLineMax = 255;

// UiState's start values: what a first run without "ui.txt" uses.
UiState ui_start_values() {
  UiState u{};
  u.sleep = 10;
  u.cover = true;
  u.refresh = 12;
  u.morning = true;
  u.pq = 1;
  return u;
}

struct UiStateModule {
  UiState ui = ui_start_values();
  int tz_written = -1;  // the zone last written to "tz.txt" in this run
};
UiStateModule g_state;

// The whole text as a decimal i32, or false.
bool parse_exact_int(std::string_view s, int32_t* out) {
  if (s.empty()) return false;
  const char* first = s.data();
  if (*first == '+') first++;
  auto [end, ec] = std::from_chars(first, s.data() + s.size(), *out);
  return ec == std::errc() && end == s.data() + s.size() && first != end;
}

// Write text whole to path through its ".tmp" sibling.
bool write_whole(const char* path, std::string_view text) {
  return file_write_atomic(path, text.data(), text.size());
}

// The state file at path holds exactly text.
bool file_holds(const char* path, std::string_view text) {
  FileHandle f(fs_fopen(path, "rb"));
  return file_stream_holds(f.get(), text.data(), text.size());
}

}  // namespace

UiState& ui_state() { return g_state.ui; }

void ui_state_reset() {
  g_state.ui = ui_start_values();
  g_state.tz_written = -1;
}

void ui_state_load() {
  FileHandle f(fs_fopen(kUiPath, "rb"));
  if (f) ui_state_read_stream(f.get());
}

void ui_state_read_stream(FILE* f) {
  UiState& u = g_state.ui;
  auto small = [](int32_t v, int hi) { return static_cast<uint8_t>(std::clamp(v, 0, hi)); };
  std::string line;
  while (read_lines_next(f, line, kUiLineMax)) {
    std::string_view l = read_lines_trim_end(line);
    size_t eq = l.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = l.substr(0, eq);
    int32_t v = 0;
    if (!parse_exact_int(l.substr(eq + 1), &v)) continue;
    if (key == "grid") u.grid = v != 0;
    else if (key == "sort") u.sort = small(v, 2);
    // Collection and Author need the collection or author they show, which
    // is not saved: all books, not the Read filter the clamp would give.
    else if (key == "filter") u.filter = v == 6 || v == 7 ? 0 : small(v, 5);
    else if (key == "night") {
      u.night = v != 0;
      if (v != 0) u.appearance = 2;
    } else if (key == "appearance") u.appearance = small(v, 2);
    else if (key == "tz") u.tz = small(v, kTimeZoneCount - 1);
    else if (key == "sleep") u.sleep = v;
    else if (key == "cover") u.cover = v != 0;
    else if (key == "refresh") u.refresh = v;
    else if (key == "morning") u.morning = v != 0;
    else if (key == "align") u.align = v != 0;
    else if (key == "land") u.land = v != 0;
    else if (key == "foot") u.foot = small(v, 3);
    else if (key == "pq") u.pq = small(v, 2);
    else if (key == "buy") u.buy = v > 0;
  }
}

bool ui_state_write() {
  const UiState& u = g_state.ui;
  char text[512];
  int n = std::snprintf(text, sizeof text,
                        "grid=%d\nsort=%d\nfilter=%d\nnight=%d\nappearance=%d\ntz=%d\nsleep=%d\ncover=%d\n"
                        "refresh=%d\nmorning=%d\nalign=%d\nland=%d\nfoot=%d\npq=%d\nbuy=%d\n",
                        u.grid ? 1 : 0, u.sort, u.filter, u.night ? 1 : 0, u.appearance, u.tz, u.sleep,
                        u.cover ? 1 : 0, u.refresh, u.morning ? 1 : 0, u.align ? 1 : 0, u.land ? 1 : 0, u.foot,
                        u.pq, u.buy ? 1 : 0);
  if (n <= 0 || n >= static_cast<int>(sizeof text)) return false;
  // Every start writes the preferences back as read: a file that already
  // holds them is left alone rather than rewritten and synced to disk again.
  std::string_view written(text, static_cast<size_t>(n));
  bool ok = file_holds(kUiPath, written) || write_whole(kUiPath, written);
  unsaved_record(kUnsavedView, ok, errno);
  int zone = std::min<int>(u.tz, kTimeZoneCount - 1);
  if (zone != g_state.tz_written && write_whole(kTzPath, tz_table()[zone].rule)) g_state.tz_written = zone;
  return ok;
}
