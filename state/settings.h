// The user's reading, light, Morning Paper and audio choices and their file,
// "settings.txt" in the state folder. The file is replaced whole through the
// atomic write; the reader caps line lengths and clamps numbers to the
// ranges below.
#pragma once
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
