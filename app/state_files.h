// The user's choices in small text files of the state folder: "settings.txt"
// (Settings), "ui.txt" (UiState), "tz.txt" (the chosen zone's POSIX rule),
// "font.txt" (the user font family) and "bundled.txt" (seed books already
// copied into the documents folder). Every file is replaced whole through the
// atomic write; readers cap line lengths and clamp numbers to their range.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr int kSettingsLinkSize = 512;  // opds and morning
constexpr int kSettingsBtSize = 64;

// Ranges a stored number is clamped to on load (the reading options and the
// menus never set anything outside them; a huge text size would overflow
// glyph buffers).
constexpr int kFontSizeMin = 28, kFontSizeMax = 110;
constexpr int kMarginMin = 24, kMarginMax = 144;
constexpr int kLineSpacingMin = 92, kLineSpacingMax = 180;
constexpr int kLightMax = 24;
constexpr int kSpeedMin = 50, kSpeedMax = 300;
constexpr int kSleepTimerMax = 24 * 60;

struct Settings {
  int32_t font;        // reader text size, px
  int32_t margin;      // page margin, px
  int32_t line;        // line spacing, percent of the text size
  int32_t light;       // front light 0..24
  int32_t wake_h;      // Morning Paper wake-and-fetch time
  int32_t wake_m;
  char opds[kSettingsLinkSize];     // Morning Paper feed (OPDS)
  char morning[kSettingsLinkSize];  // direct edition link; empty: use the feed
  char bt[kSettingsBtSize];         // Bluetooth headphone address
  int32_t speed;       // audio speed, percent
  int32_t sleeptimer;  // audio sleep timer, minutes (0 off)
};

// The process-wide record the shell owns.
Settings& settings();
void settings_defaults(Settings* s);
// Defaults, then "settings.txt" of $FOLIVEX_STATE (else "/mnt/us/fv/state")
// when it exists.
void settings_load(Settings* s);
// Replace "settings.txt" (creating the folder); false keeps the old file.
bool settings_save(const Settings* s);
// The lines of an open "settings.txt" over s (already holding its defaults).
void settings_read_stream(Settings* s, FILE* f);

struct UiState {
  bool grid;           // home screen as grid
  uint8_t sort;        // 0 Recent, 1 Title, 2 Author
  uint8_t filter;      // 0..7 in memory; 6 and 7 load as 5
  bool night;          // the dark flag last used
  uint8_t appearance;  // 0 System, 1 Light, 2 Dark
  uint8_t tz;          // index into tz_table()
  int32_t sleep;       // minutes before the device sleeps
  bool cover;          // sleep screen shows the cover (else a clock)
  int32_t refresh;     // full refresh every this many page turns (< 1: never)
  bool morning;        // Morning Paper wake and fetch
  bool align;          // reader ragged right (else justified)
  bool land;           // reader in landscape
  uint8_t foot;        // reader footer mode 0..3
  uint8_t pq;          // page-turn refresh 0..2
  bool buy;            // after buying: keep in the library (else open it)
};

UiState& ui_state();
// Start values, and no zone written yet in this run.
void ui_state_reset();
// Read "/mnt/us/fv/state/ui.txt" into ui_state() with the load rules.
void ui_state_load();
// The lines of an open "ui.txt" over ui_state().
void ui_state_read_stream(FILE* f);
// Replace "ui.txt", then "tz.txt" when the zone differs from the one last
// written in this run. Returns the result of the "ui.txt" write.
bool ui_state_write();

// The user font family prefix from "font.txt" (at most 399 bytes); false and
// an empty prefix when the file is missing or holds nothing.
bool font_choice_get(char* prefix, size_t capacity);
// font_choice_get, then text_fonts_load when there is a prefix.
void font_choice_read();

// Copy seed books from "/mnt/us/fv/bundled" into the documents folder once;
// "bundled.txt" remembers them so a book the user deleted stays deleted.
void bundled_seed();

// Create "/tmp/fv-watch.stop": a payment watch left from an earlier run stops.
void watch_stop();

constexpr int kReadLineSize = 160;
// Up to max_rows lines of at most 159 bytes (cut at a character boundary),
// without trailing CR, LF and spaces; empty lines are skipped. With
// tail_bytes > 0 only the file's last tail_bytes are read and the first,
// partial line is dropped. Returns the count (0 for a missing file).
int read_lines(const char* path, char (*rows)[kReadLineSize], int max_rows, int64_t tail_bytes);
