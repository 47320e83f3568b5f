#include "state/settings.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>

#include "book/position.h"
#include "platform/atomic_file.h"
#include "platform/file_handle.h"
#include "platform/paths.h"
#include "platform/read_lines.h"
#include "platform/text.h"
#include "platform/unsaved.h"

namespace {

constexpr const char* kDefaultOpds = "https://www.gutenberg.org/ebooks/search.opds/?query=pride";
constexpr size_t kSettingsLineMax = 599;

Settings g_settings;

// Decimal with optional sign at the start of s; an overflow saturates.
// Returns the bytes consumed, 0 (and *out untouched) when there is no digit.
size_t parse_int_prefix(std::string_view s, int32_t* out) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  size_t digits_start = i;
  int64_t v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; i++) {
    if (v <= INT32_MAX) v = v * 10 + (s[i] - '0');
  }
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

}  // namespace

Settings& settings() { return g_settings; }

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

void settings_load(Settings* s) {
  settings_defaults(s);
  char path[kMappedPathMax];
  int n = std::snprintf(path, sizeof path, "%s/settings.txt", book_state_folder());
  if (n < 0 || n >= static_cast<int>(sizeof path)) return;
  FileHandle f(fs_fopen(path, "rb"));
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
  while (read_lines_next(f, line, kSettingsLineMax)) {
    std::string_view l = line;
    for (const NumberKey& k : numbers) {
      if (l.starts_with(k.key)) *k.field = parse_leading_int(l.substr(k.key.size()));
    }
    for (const TextKey& k : texts) {
      if (!l.starts_with(k.key)) continue;
      std::string_view v = l.substr(k.key.size());
      v = v.substr(0, v.find_first_of("\r\n"));
      text_copy_z(k.field, k.size, v);
    }
    if (l.starts_with("wake=")) {
      // "%d:%d": the hours alone count when the minutes are missing.
      std::string_view v = l.substr(5);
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
  if (n < 0 || n >= static_cast<int>(sizeof text)) return false;
  // Written whole through its ".tmp" sibling; a failure leaves the record in
  // memory as it is, for the next save.
  bool ok = file_write_atomic(path, text, static_cast<size_t>(n));
  return unsaved_record(kUnsavedSettings, ok, errno);
}
