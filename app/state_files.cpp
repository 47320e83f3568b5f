/*
 * Loads and saves the program's persistent state files: settings.txt in the book state folder, and
 * ui.txt, tz.txt, font.txt and bundled.txt under the fixed state folder. All loaded state lives in
 * the single g_state, and settings() and ui_state() return references into it, so loaders fill it
 * in place and writers serialise from it. Readers go line by line through next_line, ignore
 * unknown keys and bad numbers, and hold values to their ranges. Writers format the whole file
 * into a buffer and replace it through write_whole.
 */
#include "app/state_files.h"
#include "platform/file_handle.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>

#include "book/position.h"
#include "display/text.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "resources/time_zones.h"
#include "store/store_script.h"
#include "ui/text.h"

namespace {

constexpr const char* kUiPath = "/mnt/us/fv/state/ui.txt";
constexpr const char* kTzPath = "/mnt/us/fv/state/tz.txt";
constexpr const char* kFontPath = "/mnt/us/fv/state/font.txt";
constexpr const char* kBundledList = "/mnt/us/fv/state/bundled.txt";
constexpr const char* kBundledFolder = "/mnt/us/fv/bundled";
constexpr const char* kBundledListing = "/tmp/fv-bundled.txt";
constexpr const char* kDocumentsFolder = "/mnt/us/documents";
constexpr const char* kDefaultOpds = "https://www.gutenberg.org/ebooks/search.opds/?query=pride";

// Bytes kept per line; next_line truncates a longer line instead of splitting it.
constexpr size_t kSettingsLineMax = 599;
constexpr size_t kUiLineMax = 255;
constexpr size_t kFontFileMax = 400;
constexpr size_t kFontPrefixMax = 399;
constexpr int kBundledMaxNames = 16;
constexpr size_t kBundledListMax = 8192;

using File = FileHandle;

// UiState's start values: what a first run without "ui.txt" uses.
UiState ui_start_values() {
  // Every field not set here starts at zero through value-initialisation.
  UiState u{};
  u.sleep = 10;
  u.cover = true;
  u.refresh = 12;
  u.morning = true;
  u.pq = 1;
  return u;
}

struct StateFilesModule {
  Settings settings;
  UiState ui = ui_start_values();
  // -1 matches no zone, so the first ui_state_write of a run always writes tz.txt.
  int tz_written = -1;  // the zone last written to "tz.txt" in this run
};
StateFilesModule g_state;

// One line of the stream into line (at most cap bytes kept, the rest of an
// overlong line is skipped); false at the end of the stream.
bool next_line(FILE* f, std::string& line, size_t cap) {
  line.clear();
  int c = std::getc(f);
  // A file ending in "\n" yields no extra empty line: the call after the last line meets EOF at
  // once. With cap 0 the line is consumed and dropped.
  if (c == EOF) return false;
  while (c != EOF && c != '\n') {
    if (line.size() < cap) line.push_back(static_cast<char>(c));
    c = std::getc(f);
  }
  return true;
}

std::string_view trim_end(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ')) s.remove_suffix(1);
  return s;
}

// Decimal with optional sign at the start of s; an overflow saturates.
// Returns the bytes consumed, 0 (and *out untouched) when there is no digit.
size_t parse_int_prefix(std::string_view s, int32_t* out) {
  size_t i = 0;
  bool negative = false;
  // Either sign is consumed; only '-' negates.
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  size_t digits_start = i;
  int64_t v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; i++) {
    // Past INT32_MAX digits are still consumed but no longer accumulated, so v stays within
    // int64_t and the clamp saturates: "99999999999" gives INT32_MAX, "-99999999999" INT32_MIN.
    if (v <= INT32_MAX) v = v * 10 + (s[i] - '0');
  }
  // A lone sign is no number: "-x" returns 0 and leaves *out as it was.
  if (i == digits_start) return 0;
  if (negative) v = -v;
  *out = static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
  return i;
}

// Leading digits only; no digits read as 0.
int32_t parse_leading_int(std::string_view s) {
  int32_t v = 0;
  parse_int_prefix(s, &v);
  return v;
}

// The whole text as a decimal i32, or false.
bool parse_exact_int(std::string_view s, int32_t* out) {
  if (s.empty()) return false;
  const char* first = s.data();
  // from_chars takes '-' itself but not '+', so '+' is skipped here. An out-of-range value such as
  // "3000000000" fails instead of saturating.
  if (*first == '+') first++;
  auto [end, ec] = std::from_chars(first, s.data() + s.size(), *out);
  return ec == std::errc() && end == s.data() + s.size() && first != end;
}

// Runs after reading, so every numeric value from the file, saturated or not, lands in range.
void clamp_settings(Settings* s) {
  s->font = std::clamp(s->font, kFontSizeMin, kFontSizeMax);
  s->margin = std::clamp(s->margin, kMarginMin, kMarginMax);
  s->line = std::clamp(s->line, kLineSpacingMin, kLineSpacingMax);
  s->light = std::clamp(s->light, 0, kLightMax);
  s->wake_h = std::clamp(s->wake_h, 0, 23);
  s->wake_m = std::clamp(s->wake_m, 0, 59);
  s->speed = std::clamp(s->speed, kSpeedMin, kSpeedMax);
  s->sleeptimer = std::clamp(s->sleeptimer, 0, kSleepTimerMax);
}

// Write text whole to path through its ".tmp" sibling.
bool write_whole(const char* path, std::string_view text) {
  return file_write_atomic(path, text.data(), text.size());
}

// The state file at path holds exactly text.
bool file_holds(const char* path, std::string_view text) {
  File f(fs_fopen(path, "rb"));
  return file_stream_holds(f.get(), text.data(), text.size());
}

// Lines of the bundled record compare whole, with trailing spaces and carriage returns ignored.
bool line_listed(std::string_view list, std::string_view name) {
  while (!list.empty()) {
    size_t nl = list.find('\n');
    std::string_view line = trim_end(list.substr(0, nl));
    if (line == name) return true;
    if (nl == std::string_view::npos) break;
    list.remove_prefix(nl + 1);
  }
  return false;
}

}  // namespace

// --- settings.txt ----------------------------------------------------------

Settings& settings() { return g_state.settings; }

// The memset clears all fields first, so morning and bt start as empty strings.
void settings_defaults(Settings* s) {
  std::memset(s, 0, sizeof *s);
  s->font = 56;
  s->margin = 64;
  s->line = 108;
  s->light = 12;
  s->wake_h = 11;
  s->wake_m = 30;
  text_copy_z(s->opds, sizeof s->opds, kDefaultOpds);
  s->speed = 100;
  s->sleeptimer = 0;
}

// Defaults come first, so a missing file or a path too long for the buffer still leaves complete
// settings; keys in the file then override one by one.
void settings_load(Settings* s) {
  settings_defaults(s);
  char path[kMappedPathMax];
  int n = std::snprintf(path, sizeof path, "%s/settings.txt", book_state_folder());
  if (n < 0 || n >= static_cast<int>(sizeof path)) return;
  File f(fs_fopen(path, "rb"));
  if (f) settings_read_stream(s, f.get());
}

void settings_read_stream(Settings* s, FILE* f) {
  struct NumberKey {
    std::string_view key;
    int32_t* field;
  };
  const NumberKey numbers[] = {{"font=", &s->font},   {"margin=", &s->margin}, {"line=", &s->line},
                               {"light=", &s->light}, {"speed=", &s->speed},   {"sleeptimer=", &s->sleeptimer}};
  struct TextKey {
    std::string_view key;
    char* field;
    size_t size;
  };
  const TextKey texts[] = {{"opds=", s->opds, sizeof s->opds},
                           {"morning=", s->morning, sizeof s->morning},
                           {"bt=", s->bt, sizeof s->bt}};
  std::string line;
  // Keys match by line prefix; a later line for the same key wins, and unknown lines are ignored.
  while (next_line(f, line, kSettingsLineMax)) {
    std::string_view l = line;
    for (const NumberKey& k : numbers) {
      // A value without digits, as in "font=big", reads as 0 and is then raised to kFontSizeMin by
      // clamp_settings.
      if (l.starts_with(k.key)) *k.field = parse_leading_int(l.substr(k.key.size()));
    }
    for (const TextKey& k : texts) {
      if (!l.starts_with(k.key)) continue;
      std::string_view v = l.substr(k.key.size());
      // next_line has already dropped the '\n'; this removes the '\r' of a CRLF file.
      v = v.substr(0, v.find_first_of("\r\n"));
      text_copy_z(k.field, k.size, v);
    }
    if (l.starts_with("wake=")) {
      // "%d:%d": the hours alone count when the minutes are missing.
      std::string_view v = l.substr(5);
      // "wake=07:05" gives 7 and 5; "wake=7" leaves wake_m at the 30 of settings_defaults.
      size_t used = parse_int_prefix(v, &s->wake_h);
      if (used && used < v.size() && v[used] == ':') parse_int_prefix(v.substr(used + 1), &s->wake_m);
    }
  }
  clamp_settings(s);
}

bool settings_save(const Settings* s) {
  const char* folder = book_state_folder();
  fs_mkdir(folder, 0755);
  char path[kMappedPathMax];
  if (std::snprintf(path, sizeof path, "%s/settings.txt", folder) >= static_cast<int>(sizeof path)) return false;
  char text[2048];
  int n = std::snprintf(text, sizeof text,
                        "font=%d\nmargin=%d\nline=%d\nlight=%d\nwake=%02d:%02d\nopds=%s\nmorning=%s\nbt=%s\n"
                        "speed=%d\nsleeptimer=%d\n",
                        s->font, s->margin, s->line, s->light, s->wake_h, s->wake_m, s->opds, s->morning, s->bt,
                        s->speed, s->sleeptimer);
  // Truncated text is refused rather than saved, so the file never loses its later keys.
  if (n < 0 || n >= static_cast<int>(sizeof text)) return false;
  return write_whole(path, std::string_view(text, n));
}

// --- ui.txt and tz.txt -----------------------------------------------------

UiState& ui_state() { return g_state.ui; }

void ui_state_reset() {
  // Resetting tz_written makes the next ui_state_write rewrite tz.txt.
  g_state.ui = ui_start_values();
  g_state.tz_written = -1;
}

void ui_state_load() {
  File f(fs_fopen(kUiPath, "rb"));
  if (f) ui_state_read_stream(f.get());
}

void ui_state_read_stream(FILE* f) {
  UiState& u = g_state.ui;
  // Clamps into 0..hi before narrowing to uint8_t: small(9, 2) is 2, small(-1, 2) is 0.
  auto small = [](int32_t v, int hi) { return static_cast<uint8_t>(std::clamp(v, 0, hi)); };
  std::string line;
  while (next_line(f, line, kUiLineMax)) {
    std::string_view l = trim_end(line);
    size_t eq = l.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = l.substr(0, eq);
    int32_t v = 0;
    // "sort=1x" fails the exact parse, so the field keeps its earlier value.
    if (!parse_exact_int(l.substr(eq + 1), &v)) continue;
    // sleep and refresh are stored as written, while the enumerated fields are held to their
    // ranges.
    if (key == "grid") u.grid = v != 0;
    else if (key == "sort") u.sort = small(v, 2);
    // Collection and Author need the collection or author they show, which
    // is not saved: all books, not the Read filter the clamp would give.
    else if (key == "filter") u.filter = v == 6 || v == 7 ? 0 : small(v, 5);
    else if (key == "night") {
      u.night = v != 0;
      // A later "appearance=" line still overrides this; ui_state_write puts night before
      // appearance, so a saved file reads back the same.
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
  // Guards the table index. tz.txt is rewritten only when the zone changed in this run. A failed
  // write leaves tz_written unchanged, so the next call tries again; the result reports ui.txt
  // alone.
  int zone = std::min<int>(u.tz, kTimeZoneCount - 1);
  if (zone != g_state.tz_written && write_whole(kTzPath, tz_table()[zone].rule)) g_state.tz_written = zone;
  return ok;
}

// --- font.txt --------------------------------------------------------------

bool font_choice_get(char* prefix, size_t capacity) {
  // The prefix is emptied first, so every false return leaves an empty string when there is room
  // for one.
  if (capacity) prefix[0] = 0;
  File f(fs_fopen(kFontPath, "rb"));
  if (!f) return false;
  char buf[kFontFileMax];
  // At most kFontFileMax bytes are read; a longer file is cut there.
  size_t n = std::fread(buf, 1, sizeof buf, f.get());
  std::string_view v = trim_end(std::string_view(buf, n));
  if (v.empty()) return false;
  // Holds the copy to kFontPrefixMax bytes plus the terminator, even when capacity is larger.
  text_copy_z(prefix, std::min(capacity, kFontPrefixMax + 1), v);
  return prefix[0] != 0;
}

void font_choice_read() {
  char prefix[kFontPrefixMax + 1];
  if (font_choice_get(prefix, sizeof prefix)) text_fonts_load(prefix);
}

// --- bundled.txt -----------------------------------------------------------

void bundled_seed() {
  // Unlike the copy in start_files, a failed copy here is not reported; it is only left unrecorded
  // and tried again at the next start.
  if (list_dir_to_file(kBundledFolder, kBundledListing) <= 0) return;
  char names[kBundledMaxNames][kReadLineSize];
  int count = read_lines(kBundledListing, names, kBundledMaxNames, 0);
  if (count == 0) return;

  std::string done;
  if (File f{fs_fopen(kBundledList, "rb")}) {
    done.resize(kBundledListMax);
    done.resize(std::fread(done.data(), 1, kBundledListMax, f.get()));
  }
  File out(fs_fopen(kBundledList, "ab"));
  if (!out) return;  // without a record every start would bring books back
  for (int i = 0; i < count; i++) {
    std::string_view name = names[i];
    if (line_listed(done, name)) continue;
    std::string target = std::string(kDocumentsFolder) + "/" + names[i];
    bool record = fs_access(target.c_str(), F_OK) == 0;
    if (!record) {
      std::string source = std::string(kBundledFolder) + "/" + names[i];
      record = copy_file(source.c_str(), target.c_str());
    }
    if (record) {
      std::fprintf(out.get(), "%s\n", names[i]);
      std::fflush(out.get());
    }
  }
}

// --- small helpers ---------------------------------------------------------

void watch_stop() { store_watch_stop(); }

// Fills rows with up to max_rows non-blank lines, trimmed and cut to fit kReadLineSize with a
// terminator, and returns how many were filled.
int read_lines(const char* path, char (*rows)[kReadLineSize], int max_rows, int64_t tail_bytes) {
  File f(fs_fopen(path, "rb"));
  if (!f || max_rows <= 0) return 0;
  std::string line;
  // With tail_bytes set, only the end of the file is read: a 10000-byte file with tail_bytes 4096
  // starts at byte 5904.
  if (tail_bytes > 0 && std::fseek(f.get(), 0, SEEK_END) == 0) {
    long size = std::ftell(f.get());
    if (size > tail_bytes) {
      std::fseek(f.get(), static_cast<long>(size - tail_bytes), SEEK_SET);
      // The seek lands mid-line, so that partial line is consumed with cap 0 and dropped.
      next_line(f.get(), line, 0);  // the first line is cut: drop it
    } else {
      std::fseek(f.get(), 0, SEEK_SET);
    }
  }
  int count = 0;
  // Only the first 4096 bytes of a line are kept before the cut below.
  while (count < max_rows && next_line(f.get(), line, 4096)) {
    std::string_view l = trim_end(line);
    size_t n = text_utf8_cut(l.data(), l.size(), kReadLineSize - 1);
    // Trimmed again because the cut can leave trailing spaces.
    l = trim_end(l.substr(0, n));
    // Blank lines are skipped and do not count toward max_rows.
    if (l.empty()) continue;
    std::memcpy(rows[count], l.data(), l.size());
    rows[count][l.size()] = 0;
    count++;
  }
  return count;
}
