// The audiobook player screen. See player.h. Every visit rebuilds what it
// shows (player_visit.h): the parts, the part file and the status; the
// engine keeps playing after it.
#include "audio/player.h"

#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "audio/engine.h"
#include "audio/length.h"
#include "audio/menus.h"
#include "audio/parts.h"
#include "audio/player_visit.h"
#include "audio/protocol.h"
#include "book/audiobook_folders.h"
#include "book/scan.h"
#include "display/framebuffer.h"
#include "display/text.h"
#include "library/cover.h"
#include "library/records.h"
#include "library/view.h"
#include "platform/paths.h"
#include "state/settings.h"
#include "ui/app_state.h"
#include "ui/appearance.h"
#include "ui/header.h"
#include "ui/text_fit.h"
#include "ui/toast.h"
#include "ui/wait.h"

namespace {

// Geometry (framebuffer pixels).
constexpr int kMargin = 48;
constexpr int kCoverSize = 340, kCoverTop = 242;
constexpr int kTitleBaseline = 640, kSingleTitleSize = 54, kPartTitleSize = 40;
constexpr int kTimeBaseline = 696, kLineSize = 42;
constexpr int kBarTop = 716, kBarHeight = 14, kBarFrame = 2;
constexpr int kStateBaseline = 786;
constexpr int kTransportTop = 821, kTransportBottom = 983;
constexpr int kLowerTop = 991, kLowerBottom = 1241, kThirdRowTop = 1116;
constexpr int kErrorTop = 1300, kErrorSize = 38, kErrorLineHeight = 54;

struct ButtonRow {
  int top, height, thickness, style, size, baseline;
};
constexpr ButtonRow kRows[3] = {
    {826, 150, 3, kStyleUiSemibold, 54, 918},
    {996, 112, 2, kStyleUi, 42, 1066},
    {1124, 112, 2, kStyleUi, 42, 1194},
};

constexpr int kPlayingWaitMs = 2000;
constexpr int kPauseSettleMs = 400;
constexpr int kPollTimes = 40, kPollStepMs = 100;
constexpr int kTakeStepMs = 10, kTakeSteps = 200, kAnswerSteps = 100;
// A seek sent this near a file's end could reach the next part, or no
// engine at all: the jump starts the engine instead.
constexpr double kSeekEndMarginS = 3.0;

constexpr const char* kCannotStart = "The player could not start.";
constexpr const char* kCannotDecode = "This file could not be played. It may be damaged or copy-protected.";
constexpr const char* kNoOutput = "No sound output was found on this computer. Your place is saved.";

struct PlayerState {
  PlayerVisit visit;
  // The file of the last start: "audio.err" is about that one, as every
  // start deletes it first.
  char started[kAudioPathSize];
  // The file whose chapters "audio.chapters" holds though no engine played it.
  char published[kAudioPathSize];
};

PlayerState g;

void sleep_ms(int ms) { usleep((useconds_t)ms * 1000); }

// So a book that has not played yet shows its length at once.
void probe_shown() { g.visit.probed_s = audio_player_probe_length(g.visit.shown); }

// After a rescan the parts' library indexes are stale: look the book up
// again, keeping the part shown when it is still there.
void reopen_after_rescan() {
  PlayerVisit& p = g.visit;
  std::string shown = p.shown;
  audio_player_visit_book(shown.c_str(), shown.size());
  for (int k = 0; k < p.part_count; k++) {
    if (shown == library_scan_entries()[p.parts[k]].path) audio_player_show_part(k);
  }
}

int column_pitch(int width) { return (width - 2 * kMargin) / 3; }

// The title, the time and the progress bar.
void draw_title_and_time(int width) {
  PlayerVisit& p = g.visit;
  const char* name = path_file_name(p.shown);
  std::string_view bare = audio_name_without_extension(name);
  char title[kAudioPathSize + 64];
  if (p.multi) {
    std::snprintf(title, sizeof title, "Part %d of %d  \xC2\xB7  %.*s", p.current + 1, p.part_count, (int)bare.size(),
                  bare.data());
  } else if (p.book_name[0]) {
    std::snprintf(title, sizeof title, "%s", p.book_name);
  } else {
    std::snprintf(title, sizeof title, "%.*s", (int)bare.size(), bare.data());
  }
  ui_draw_text_fitted(title, kStyleBold, p.multi ? kPartTitleSize : kSingleTitleSize, kMargin, kTitleBaseline,
                      width - 2 * kMargin);
  double position = audio_player_shown_position();
  double duration = p.this_file && p.status.duration_s > 0 ? p.status.duration_s : p.probed_s;
  char at[32], total[32], line[128];
  if (!(duration > 0) && position > 0) {
    // A saved place of a file whose length cannot be told before it plays.
    audio_format_time(line, sizeof line, position);
  } else {
    std::snprintf(line, sizeof line, "%s / %s", audio_format_time(at, sizeof at, position),
                  audio_format_time(total, sizeof total, duration));
  }
  text_draw(line, kStyleUi, kLineSize, kMargin, kTimeBaseline);
  int bar_width = width - 2 * kMargin;
  fb_rect_outline(kMargin, kBarTop, bar_width, kBarHeight, kBarFrame);
  if (duration > 0) {
    double fraction = std::min(position / duration, 1.0);
    if (fraction > 0) fb_fill_rect(kMargin, kBarTop, (int)(bar_width * fraction), kBarHeight, 0);
  }
  fb_set_class_rect(kMargin, kBarTop, bar_width, kBarHeight, kPixelAccent);
}

// The speed and sleep line, and the three rows of buttons.
void draw_state_and_buttons(int width) {
  PlayerVisit& p = g.visit;
  const Settings& s = settings();
  char sleep[64], line[128];
  if (p.playing_here && p.status.sleep_left_s >= 1) {
    std::snprintf(sleep, sizeof sleep, "Sleeps in %" PRId64 " min", (p.status.sleep_left_s + 59) / 60);
  } else if (s.sleeptimer < 1) {
    std::snprintf(sleep, sizeof sleep, "Sleep timer off");
  } else {
    std::snprintf(sleep, sizeof sleep, "Sleep timer %d min", s.sleeptimer);
  }
  std::snprintf(line, sizeof line, "Speed %d%%   \xC2\xB7   %s", s.speed, sleep);
  text_draw(line, kStyleUi, kLineSize, kMargin, kStateBaseline);
  int pitch = column_pitch(width);
  const char* labels[3][3] = {
      {"-30s", p.playing_here ? "Pause" : "Play", "+30s"},
      {p.part_count >= 2 ? "Parts" : "Chapters", "Bookmarks", "Speed"},
      {"Timer", "Stop", nullptr},
  };
  for (int r = 0; r < 3; r++) {
    const ButtonRow& row = kRows[r];
    for (int k = 0; k < 3 && labels[r][k]; k++) {
      fb_rect_outline(54 + k * pitch, row.top, pitch - 12, row.height, row.thickness);
      float w = text_width(labels[r][k], row.style, row.size);
      text_draw(labels[r][k], row.style, row.size, kMargin + k * pitch + (pitch - w) / 2, (float)row.baseline);
    }
  }
}

void draw_player() {
  PlayerVisit& p = g.visit;
  int width = screen_width();
  ui_draw_screen_header("Audiobook");
  // The placeholder carries the book's name, as its tile on the home screen does.
  const char* name = p.book_name[0] ? p.book_name : path_file_name(p.shown);
  cover_tile_draw(p.shown, p.shown_length, kKindAudio, name, std::strlen(name), (width - kCoverSize) / 2, kCoverTop,
                  kCoverSize, kCoverSize);
  draw_title_and_time(width);
  draw_state_and_buttons(width);
  // Another file's failure is not this one's: the error is about the file
  // started last, or the one the engine had when it stopped (a later part,
  // or the file of a run before a restart).
  bool err_here = std::strcmp(g.started, p.shown) == 0 || p.this_file;
  AudioError error = err_here ? audio_error_read() : kAudioErrorNone;
  if (error != kAudioErrorNone) {
    std::string_view text = error == kAudioErrorCannotDecode ? kCannotDecode : kNoOutput;
    ui_draw_wrapped_text(text.data(), text.size(), kStyleBold, kErrorSize, kMargin, kErrorTop, width - 2 * kMargin,
                         kErrorLineHeight);
  }
}

// After a command: until the engine has taken it and published the status
// that follows (it writes one right after a seek, and a paused engine every
// 200 ms), so the next draw shows the engine's place. False when no engine
// took it: it ended first, and the next start drops the command.
bool await_engine() {
  for (int i = 0; audio_cmd_pending(); i++) {
    if (!audio_engine_running || i >= kTakeSteps) return false;
    sleep_ms(kTakeStepMs);
  }
  AudioStatusStamp before{}, now{};
  bool had = audio_status_stamp(&before);
  for (int i = 0; i < kAnswerSteps && audio_engine_running; i++) {
    if (audio_status_stamp(&now) && (!had || now != before)) break;
    sleep_ms(kTakeStepMs);
  }
  return true;
}

// A tap on one of the buttons.
void act_on_tap(PlayerTap tap) {
  PlayerVisit& p = g.visit;
  switch (tap) {
    // The skips move the engine's file only when it is this one: sent
    // while another book plays, they would move that book's place.
    // The next draw shows the place the engine reached, paused or not.
    case kPlayerTapBack30:
    case kPlayerTapForward30:
      if (!p.other_file) {
        audio_cmd_send(tap == kPlayerTapBack30 ? "seek:-30" : "seek:+30");
        await_engine();
      }
      break;
    case kPlayerTapPlay:
      if (p.playing_here) {
        audio_cmd_send("pause");
        sleep_ms(kPauseSettleMs);
      } else {
        audio_player_start_shown(-1);
      }
      break;
    case kPlayerTapList:
    case kPlayerTapBookmarks:
    case kPlayerTapSpeed:
    case kPlayerTapTimer: {
      // A screen of its own: the player comes back with a full refresh.
      static void (*const kScreens[])() = {audio_player_list_screen, audio_player_bookmarks_screen, audio_speed_menu,
                                           audio_timer_menu};
      kScreens[tap - kPlayerTapList]();
      app_state().refresh_mode = kRefreshScreen;
      break;
    }
    case kPlayerTapStop:
      audio_engine_stop();
      audio_player_save_record();
      break;
    default:
      break;
  }
}

}  // namespace

PlayerVisit& audio_player_visit() { return g.visit; }

void audio_player_visit_book(const char* path, size_t length) {
  PlayerVisit& p = g.visit;
  p = PlayerVisit{};
  p.generation = library_generation();
  std::snprintf(p.shown, sizeof p.shown, "%.*s", (int)std::min(length, sizeof p.shown - 1), path);
  p.shown_length = std::strlen(p.shown);
  std::memcpy(p.key, p.shown, p.shown_length + 1);
  p.key_length = p.shown_length;
  uint64_t count = library_scan_count();
  const LibraryEntry* entries = library_scan_entries();
  for (uint64_t i = 0; i < count; i++) {
    if (entries[i].kind != kKindAudio || std::strcmp(entries[i].path, p.shown) != 0) continue;
    library_display_name(i, p.book_name, sizeof p.book_name);
    size_t folder_length = 0;
    const char* folder = audiobook_folder_of(i, &folder_length);
    if (!folder) break;
    p.multi = true;
    std::snprintf(p.key, sizeof p.key, "%.*s", (int)folder_length, folder);
    p.key_length = folder_length;
    p.part_count = audiobook_parts_of(i, p.parts, kAudiobookMaxParts);
    char saved[kAudioPartFileMax + 1];
    audio_part_read(saved, sizeof saved, p.key, p.key_length);
    int current = 0;
    for (int k = 0; k < p.part_count; k++) {
      if (std::strcmp(entries[p.parts[k]].path, saved) == 0) current = k;
    }
    audio_player_show_part(current);
    break;
  }
  if (!p.multi) probe_shown();
}

void audio_player_show_part(int index) {
  PlayerVisit& p = g.visit;
  p.current = index;
  const char* path = library_scan_entries()[p.parts[index]].path;
  if (std::strcmp(p.shown, path) == 0 && p.probed_s > 0) return;
  std::snprintf(p.shown, sizeof p.shown, "%s", path);
  p.shown_length = std::strlen(p.shown);
  probe_shown();
}

void audio_player_refresh_status() {
  PlayerVisit& p = g.visit;
  audio_status_read(&p.status);
  p.this_file = std::strcmp(p.status.path, p.shown) == 0;
  if (!p.this_file && p.multi && p.status.path[0]) {
    for (int k = 0; k < p.part_count; k++) {
      if (std::strcmp(library_scan_entries()[p.parts[k]].path, p.status.path) == 0) {
        audio_player_show_part(k);
        audio_part_save(p.shown, p.shown_length);
        p.this_file = true;
        break;
      }
    }
  }
  p.playing_here = p.this_file && p.status.playing;
  p.other_file = !p.this_file && p.status.path[0] != '\0';
  // Another file's status says nothing of this one: its saved place is where
  // Play resumes, so that is the place to show (and to bookmark).
  p.saved_s = 0;
  if (!p.this_file) {
    char pos[kAudioPosPathSize];
    audio_resume_path(pos, sizeof pos, p.shown);
    if (!audio_resume_read(pos, &p.saved_s) || !(p.saved_s > 0)) p.saved_s = 0;
  }
}

double audio_player_shown_position() { return g.visit.this_file ? g.visit.status.position_s : g.visit.saved_s; }

// The engine's status only knows the file it plays; the others have the
// length it will show, counted once.
double audio_player_probe_length(const char* device_path) { return audio_length_of(device_path); }

std::string_view audio_name_without_extension(const char* name) {
  size_t n = std::strlen(name);
  const char* dot = std::strrchr(name, '.');
  if (dot) {
    size_t ext = n - (size_t)(dot - name);
    if (ext <= 5 && n > ext) return std::string_view(name, n - ext);
  }
  return std::string_view(name, n);
}

bool audio_player_start_shown(double start_s) {
  PlayerVisit& p = g.visit;
  if (!audio_player_start(p.shown, p.shown_length, start_s, p.multi)) return false;
  if (p.multi) audio_part_save(p.shown, p.shown_length);
  audio_player_poll_started();
  return true;
}

void audio_player_poll_started() {
  for (int i = 0; i < kPollTimes; i++) {
    sleep_ms(kPollStepMs);
    PlayerStatus s;
    audio_status_read(&s);
    if (s.playing && std::strcmp(s.path, g.visit.shown) == 0) return;
    if (audio_error_read() != kAudioErrorNone) return;
  }
}

bool audio_player_seek_here(double position) {
  PlayerVisit& p = g.visit;
  audio_player_refresh_status();
  if (!audio_engine_running || !p.playing_here) return false;
  if (p.status.duration_s > 0 && p.status.position_s > p.status.duration_s - kSeekEndMarginS) return false;
  char line[48];
  audio_cmd_send(audio_seekto_format(line, position));
  return await_engine();
}

const char* audio_player_published() { return g.published; }

void audio_player_chapters_published(const char* path) {
  std::snprintf(g.published, sizeof g.published, "%s", path ? path : "");
}

int audio_player_open(const char* path, size_t length) {
  audio_player_visit_book(path, length);
  return g.visit.multi ? g.visit.part_count : 0;
}

const char* audio_player_shown() { return g.visit.shown; }

const char* audio_player_part(int k) {
  return k >= 0 && k < g.visit.part_count ? library_scan_entries()[g.visit.parts[k]].path : "";
}

char* audio_format_time(char* out, size_t capacity, double seconds) {
  constexpr double kMaxSeconds = 359999999.0;  // 99999:59:59
  if (!(seconds > 0)) seconds = 0;
  if (seconds > kMaxSeconds) seconds = kMaxSeconds;
  long s = (long)seconds;
  std::snprintf(out, capacity, "%ld:%02ld:%02ld", s / 3600, (s % 3600) / 60, s % 60);
  return out;
}

char* audio_join_labels(char* buffer, size_t capacity, const char* first, const char* second) {
  int n = std::snprintf(buffer, capacity, "%s   %s", first, second);
  if (n < 0 || (size_t)n >= capacity) buffer[0] = '\0';
  return buffer;
}

PlayerTap audio_player_hit(int x, int y, int width) {
  if (y < kHeaderBottom) return kPlayerTapLeave;
  int pitch = column_pitch(width);
  if (pitch <= 0) return kPlayerTapNone;
  if (y >= kTransportTop && y <= kTransportBottom) {
    // Floor division: a tap left of the first column is in none.
    int dx = x - kMargin;
    int column = dx < 0 ? -1 : dx / pitch;
    static constexpr PlayerTap kTransport[] = {kPlayerTapBack30, kPlayerTapPlay, kPlayerTapForward30};
    return column >= 0 && column < 3 ? kTransport[column] : kPlayerTapNone;
  }
  if (y >= kLowerTop && y <= kLowerBottom) {
    int dx = x - kMargin;
    int column = dx < 0 ? 0 : std::min(dx / pitch, 2);
    if (y >= kThirdRowTop) column += 3;
    static constexpr PlayerTap kLower[] = {kPlayerTapList,  kPlayerTapBookmarks, kPlayerTapSpeed,
                                           kPlayerTapTimer, kPlayerTapStop,      kPlayerTapNone};
    return kLower[column];
  }
  return kPlayerTapNone;
}

bool audio_player_start(const char* path, size_t length, double start_s, bool continue_next) {
  audio_error_clear();
  // The chapters of the file played before: a file that fails to open
  // writes none, and its player must not offer the old ones.
  audio_chapters_clear();
  char copy[4100];
  std::snprintf(copy, sizeof copy, "%.*s", (int)std::min(length, sizeof copy - 1), path);
  std::snprintf(g.started, sizeof g.started, "%.*s", (int)std::min(length, sizeof g.started - 1), path);
  const Settings& s = settings();
  bool ok = audio_engine_start(copy, s.speed, start_s, s.sleeptimer > 0 ? (uint32_t)s.sleeptimer * 60 : 0, continue_next);
  if (!ok) ui_message_wait(kCannotStart, 2200);
  return ok;
}

int32_t audiobook_screen(const char* path, size_t length) { return audiobook_screen_view(path, length, kPlayerViewMain); }

int32_t audiobook_screen_view(const char* path, size_t length, PlayerView view) {
  audio_player_visit_book(path, length);
  PlayerVisit& p = g.visit;
  AppState& app = app_state();
  app.refresh_mode = kRefreshScreen;
  p.showing = true;
  // Every way off the screen brings the book's record up to date and puts
  // the book first in the Recent order, as closing a book does.
  auto leave = [&](int32_t code) {
    audio_player_save_record();
    p.showing = false;
    library_put_last(audio_player_record_path());
    return code;
  };
  if (view != kPlayerViewMain) {
    audio_player_refresh_status();
    if (view == kPlayerViewList) audio_player_list_screen();
    if (view == kPlayerViewBookmarks) audio_player_bookmarks_screen();
  }
  bool was_playing = false;
  int part_before = p.current;
  for (;;) {
    audio_player_refresh_status();
    // A pause, a file's end or the engine moving on to the next part: the
    // record follows at once.
    if ((was_playing && !p.playing_here) || p.current != part_before) audio_player_save_record();
    was_playing = p.playing_here;
    part_before = p.current;
    draw_player();
    appearance_apply(false);
    app.refresh_mode = kRefreshInPlace;
    WaitResult r{};
    EventCode code = input_wait_events(&r, p.playing_here ? kPlayingWaitMs : 0);
    if (code == kEventHandled) return leave(kEventHandled);
    if (code == kEventDocumentsChanged) {
      reopen_after_rescan();
      p.showing = true;
      part_before = p.current;
    }
    if (code != kEventTap) continue;
    PlayerTap tap = audio_player_hit((int)r.x, (int)r.y, screen_width());
    if (tap == kPlayerTapLeave) return leave(kEventTap);
    act_on_tap(tap);
  }
}
