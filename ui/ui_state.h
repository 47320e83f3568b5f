// The user's interface choices and their file, "ui.txt" in the state folder,
// with "tz.txt" (the chosen zone's POSIX rule) written beside it. The file is
// replaced whole through the atomic write; the reader caps line lengths and
// clamps numbers to their range.
#pragma once
#include <cstdint>
#include <cstdio>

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
