// The audiobook player screen. See player.h. Every visit rebuilds the parts,
// reads the part file and the status; the engine keeps playing after it.
#include "audio/player.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audio/engine.h"
#include "audio/menus.h"
#include "audio/parts.h"
#include "audio/protocol.h"
#include "book/audiobook_folders.h"
#include "book/scan.h"
#include "display/framebuffer.h"
#include "display/text.h"
#include "library/cover.h"
#include "library/records.h"
#include "library/view.h"
#include "platform/atomic_file.h"
#include "platform/file_handle.h"
#include "platform/paths.h"
#include "platform/read_lines.h"
#include "platform/services.h"
#include "platform/wyhash.h"
#include "state/settings.h"
#include "ui/app_state.h"
#include "ui/appearance.h"
#include "ui/header.h"
#include "ui/list_menu.h"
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
constexpr size_t kChapterRowSize = 200, kBookmarkRowSize = 360;
constexpr size_t kStatusReadMax = 4400;

constexpr const char* kCannotStart = "The player could not start.";
constexpr const char* kNoChapters = "This audiobook has no chapters. Press Play once if it has not played yet.";
constexpr const char* kBookmarkLimit = "40 bookmarks is the limit. Remove one first.";
constexpr const char* kBookmarkAdded = "Bookmark added";
constexpr const char* kBookmarkBadName = "This part's file name can't be kept in a bookmark.";
constexpr const char* kPartGone = "That part is no longer in the folder.";
constexpr const char* kCannotDecode = "This file could not be played. It may be damaged or copy-protected.";
constexpr const char* kNoOutput = "No sound output was found on this computer. Your place is saved.";

struct Player {
  char shown[kAudioPathSize];
  size_t shown_length;
  bool multi;
  uint16_t parts[kAudiobookMaxParts];
  int part_count;
  int current;
  char key[kAudioPathSize];
  size_t key_length;
  PlayerStatus status;
  bool this_file;     // the status belongs to the file shown
  bool playing_here;  // ... and says playing
  bool other_file;    // the status names another file: the engine's is not this book
  double saved_s;     // the file's resume position, when the status is not its own
  double probed_s;    // the shown file's length from its headers (0 when unknown)
  double part_s[kAudiobookMaxParts];  // each part's length, probed when first needed (-1 unknown)
  bool showing;       // the screen is up: a quit saves its place in the record
  uint32_t generation;  // the library scan the parts' indexes belong to
};

Player g_player;
// The file of the last start: "audio.err" is about that one, as every
// start deletes it first.
char g_started[kAudioPathSize];
// The file whose chapters "audio.chapters" holds though no engine played it.
char g_published[kAudioPathSize];
// When the program started: a status older than that was followed by the
// run that wrote it.
const int64_t g_run_start = (int64_t)std::time(nullptr);

void toast(const char* text, int32_t ms) { ui_message_wait(text, std::strlen(text), ms); }

void sleep_ms(int ms) { usleep((useconds_t)ms * 1000); }

const char* file_name(const char* path) { return path_file_name(path); }

// A file name without an extension of at most 5 bytes (with its dot), when
// the name is longer than the extension.
std::string_view name_without_extension(const char* name) {
  size_t n = std::strlen(name);
  const char* dot = std::strrchr(name, '.');
  if (dot) {
    size_t ext = n - (size_t)(dot - name);
    if (ext <= 5 && n > ext) return std::string_view(name, n - ext);
  }
  return std::string_view(name, n);
}

// A file's length from its headers (0 when unknown): the engine's status
// only knows the file it plays.
double probe_length(const char* device_path) {
  char host[kMappedPathMax];
  const char* path = fs_map_path(device_path, host, sizeof host);
  return path ? audio_probe_length(path) : 0;
}

// So a book that has not played yet shows its length at once.
void probe_shown() { g_player.probed_s = probe_length(g_player.shown); }

void show_part(int index) {
  Player& p = g_player;
  p.current = index;
  const char* path = library_scan_entries()[p.parts[index]].path;
  if (std::strcmp(p.shown, path) == 0 && p.probed_s > 0) return;
  std::snprintf(p.shown, sizeof p.shown, "%s", path);
  p.shown_length = std::strlen(p.shown);
  probe_shown();
}

void open_book(const char* path, size_t length) {
  Player& p = g_player;
  p = Player{};
  p.generation = library_generation();
  std::snprintf(p.shown, sizeof p.shown, "%.*s", (int)std::min(length, sizeof p.shown - 1), path);
  p.shown_length = std::strlen(p.shown);
  std::memcpy(p.key, p.shown, p.shown_length + 1);
  p.key_length = p.shown_length;
  uint64_t count = library_scan_count();
  const LibraryEntry* entries = library_scan_entries();
  for (uint64_t i = 0; i < count; i++) {
    if (entries[i].kind != kKindAudio || std::strcmp(entries[i].path, p.shown) != 0) continue;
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
    show_part(current);
    break;
  }
  if (!p.multi) probe_shown();
}

// After a rescan the parts' library indexes are stale: look the book up
// again, keeping the part shown when it is still there.
void reopen_after_rescan() {
  Player& p = g_player;
  std::string shown = p.shown;
  open_book(shown.c_str(), shown.size());
  for (int k = 0; k < p.part_count; k++) {
    if (shown == library_scan_entries()[p.parts[k]].path) show_part(k);
  }
}

// Reads the status; follows the engine onto another part of this book.
void refresh_status() {
  Player& p = g_player;
  audio_status_read(&p.status);
  p.this_file = std::strcmp(p.status.path, p.shown) == 0;
  if (!p.this_file && p.multi && p.status.path[0]) {
    for (int k = 0; k < p.part_count; k++) {
      if (std::strcmp(library_scan_entries()[p.parts[k]].path, p.status.path) == 0) {
        show_part(k);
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

double shown_position() { return g_player.this_file ? g_player.status.position_s : g_player.saved_s; }

int column_pitch(int width) { return (width - 2 * kMargin) / 3; }

void draw_player() {
  Player& p = g_player;
  const Settings& s = settings();
  int width = screen_width();
  ui_draw_screen_header("Audiobook");
  const char* name = file_name(p.shown);
  cover_tile_draw(p.shown, p.shown_length, kKindAudio, name, std::strlen(name), (width - kCoverSize) / 2, kCoverTop,
                  kCoverSize, kCoverSize);
  std::string_view bare = name_without_extension(name);
  char title[kAudioPathSize + 64];
  if (p.multi) {
    std::snprintf(title, sizeof title, "Part %d of %d  \xC2\xB7  %.*s", p.current + 1, p.part_count, (int)bare.size(),
                  bare.data());
  } else {
    std::snprintf(title, sizeof title, "%.*s", (int)bare.size(), bare.data());
  }
  ui_draw_text_fitted(title, kStyleBold, p.multi ? kPartTitleSize : kSingleTitleSize, kMargin, kTitleBaseline,
                      width - 2 * kMargin);
  double position = shown_position();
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
  char sleep[64];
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
  char err[65] = {0};
  // Another file's failure is not this one's: the error is about the file
  // started last, or the one the engine had when it stopped (a later part,
  // or the file of a run before a restart).
  bool err_here = std::strcmp(g_started, p.shown) == 0 || p.this_file;
  FileHandle f{err_here ? fs_fopen(kAudioErrPath, "rb") : nullptr};
  if (f) {
    size_t n = std::fread(err, 1, 64, f.get());
    const char* text = (n > 12 && std::memcmp(err, "cannot-decode", 13) == 0) ? kCannotDecode : kNoOutput;
    ui_draw_wrapped_text(text, std::strlen(text), kStyleBold, kErrorSize, kMargin, kErrorTop, width - 2 * kMargin,
                         kErrorLineHeight);
  }
}

// A part's length: the status's or the probe's for the one shown, else its
// headers', probed once a visit.
double part_length(int k) {
  Player& p = g_player;
  if (k == p.current) return p.this_file && p.status.duration_s > 0 ? p.status.duration_s : p.probed_s;
  if (p.part_s[k] == 0) {
    double seconds = probe_length(library_scan_entries()[p.parts[k]].path);
    p.part_s[k] = seconds > 0 ? seconds : -1;
  }
  return p.part_s[k];
}

// How far into the book the place shown is (0..1) and whether its end was
// reached; false when the place is not known: a file that never played, or
// one whose place went with its end while another book now plays.
bool book_reached(double* fraction, bool* end) {
  Player& p = g_player;
  double position = shown_position();
  if (!p.this_file && !(position > 0) && p.current == 0) return false;
  double length = part_length(p.current);
  // The engine puts a file that played to its end at its length.
  bool part_end = p.this_file && length > 0 && position + 0.05 >= length;
  double part = length > 0 ? std::min(position / length, 1.0) : 0;
  *end = part_end && (!p.multi || p.current == p.part_count - 1);
  if (!p.multi) {
    *fraction = part;
    return length > 0;
  }
  double before = 0, total = 0;
  for (int k = 0; k < p.part_count && total >= 0; k++) {
    double s = part_length(k);
    if (s <= 0) total = -1;
    else {
      total += s;
      if (k < p.current) before += s;
    }
  }
  // Without every part's length each part counts as an equal share.
  *fraction = total > 0 ? (before + part * length) / total : (p.current + part) / p.part_count;
  return true;
}

// The file the library lists the book by: of a folder book the part whose
// path is the smallest in byte order (its record, collections and cover go
// by that name, whatever order the parts play in).
const char* record_path() {
  Player& p = g_player;
  if (!p.multi) return p.shown;
  const char* first = audio_player_part(0);
  for (int k = 1; k < p.part_count; k++) {
    const char* part = audio_player_part(k);
    if (std::strcmp(part, first) < 0) first = part;
  }
  return first;
}

// The book's record brought up to the place reached; true when it changed.
bool record_reached() {
  refresh_status();
  double fraction = 0;
  bool end = false;
  if (!book_reached(&fraction, &end)) return false;
  // Only the end itself is 100: a book a few seconds short is not "Read".
  uint32_t percent = end ? 100 : std::min(99u, (uint32_t)(fraction * 100));
  return library_record_progress(record_path(), percent);
}

void save_record() {
  if (audio_player_record_progress()) library_write();
}

// After a start: until the status says playing for the file shown, or the
// engine reported an error (at most 4 s).
void poll_started() {
  for (int i = 0; i < kPollTimes; i++) {
    sleep_ms(kPollStepMs);
    PlayerStatus s;
    audio_status_read(&s);
    if (s.playing && std::strcmp(s.path, g_player.shown) == 0) return;
    if (fs_access(kAudioErrPath, 0) == 0) return;
  }
}

bool same_status_file(const struct stat& a, const struct stat& b) {
  return a.st_ino == b.st_ino && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// After a command: until the engine has taken it and published the status
// that follows (it writes one right after a seek, and a paused engine every
// 200 ms), so the next draw shows the engine's place. False when no engine
// took it: it ended first, and the next start drops the command.
bool await_engine() {
  for (int i = 0; fs_access(kAudioCmdPath, 0) == 0; i++) {
    if (!audio_engine_running || i >= kTakeSteps) return false;
    sleep_ms(kTakeStepMs);
  }
  struct stat before {}, now {};
  bool had = fs_stat(kAudioStatusPath, &before) == 0;
  for (int i = 0; i < kAnswerSteps && audio_engine_running; i++) {
    if (fs_stat(kAudioStatusPath, &now) == 0 && (!had || !same_status_file(before, now))) break;
    sleep_ms(kTakeStepMs);
  }
  return true;
}

// A seek for the engine, decided on a status read now (one read seconds
// ago may belong to an engine that has ended since): false when no engine
// plays the file shown, or it is too near the file's end to be sure the
// seek reaches this file.
bool seek_engine_here(double position) {
  Player& p = g_player;
  refresh_status();
  if (!audio_engine_running || !p.playing_here) return false;
  if (p.status.duration_s > 0 && p.status.position_s > p.status.duration_s - kSeekEndMarginS) return false;
  char line[48];
  audio_cmd_send(audio_seekto_format(line, position));
  return await_engine();
}

bool start_shown(double start_s) {
  Player& p = g_player;
  if (!audio_player_start(p.shown, p.shown_length, start_s, p.multi)) return false;
  if (p.multi) audio_part_save(p.shown, p.shown_length);
  poll_started();
  return true;
}

// The chapters of a file the engine does not hold, from a probe of its
// headers, as rows the engine would write ("start\ttitle"): in order of
// start, control characters as spaces. Their count.
int probe_chapter_rows(const char* device_path, char (*rows)[kReadLineSize]) {
  char host[kMappedPathMax];
  const char* path = fs_map_path(device_path, host, sizeof host);
  std::vector<std::pair<double, std::string>> chapters;
  if (path) {
    audio_probe_chapters(
        path,
        [](void* context, double start_s, const char* title) {
          auto* list = static_cast<std::vector<std::pair<double, std::string>>*>(context);
          if (list->size() < (size_t)kChapterRowsMax) list->emplace_back(start_s, title);
        },
        &chapters);
  }
  std::stable_sort(chapters.begin(), chapters.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < chapters.size(); i++) {
    for (char& c : chapters[i].second) {
      if ((unsigned char)c < 0x20) c = ' ';
    }
    std::snprintf(rows[i], kReadLineSize, "%.1f\t%s", chapters[i].first, chapters[i].second.c_str());
  }
  return (int)chapters.size();
}

void chapter_list() {
  static char rows[kChapterRowsMax][kReadLineSize];
  // "audio.chapters" belongs to the engine's file: another book's chapters
  // would seek that book, or start this one at another book's times. A file
  // the engine does not hold has its chapters read from its headers.
  int count = 0;
  bool published = !g_player.other_file && std::strcmp(g_published, g_player.shown) == 0;
  if (g_player.this_file || published) {
    count = read_lines(kAudioChaptersPath, rows, kChapterRowsMax, 0);
  } else {
    count = probe_chapter_rows(g_player.shown, rows);
  }
  if (count == 0) {
    toast(kNoChapters, 2600);
    return;
  }
  static char labels[kChapterRowsMax][kChapterRowSize];
  double starts[kChapterRowsMax];
  ListMenuItem items[kChapterRowsMax];
  for (int i = 0; i < count; i++) {
    char* tab = std::strchr(rows[i], '\t');
    const char* title = tab ? tab + 1 : "";
    char* end = nullptr;
    double start = std::strtod(rows[i], &end);
    starts[i] = (end != rows[i] && std::isfinite(start)) ? start : 0.0;
    char at[32];
    audio_join_labels(labels[i], sizeof labels[i], audio_format_time(at, sizeof at, starts[i]), title);
    items[i] = {labels[i], std::strlen(labels[i])};
  }
  OptionalIndex pick = ui_list_menu("Chapters", items, (size_t)count);
  if (!pick.present) return;
  if (g_player.this_file && seek_engine_here(starts[pick.index])) {
    return;
  } else if (audio_player_start(g_player.shown, g_player.shown_length, starts[pick.index], false)) {
    poll_started();
  }
}

void parts_list() {
  Player& p = g_player;
  ListMenuItem items[kAudiobookMaxParts];
  for (int k = 0; k < p.part_count; k++) {
    const char* name = file_name(library_scan_entries()[p.parts[k]].path);
    items[k] = {name, std::strlen(name)};
  }
  OptionalIndex pick = ui_list_menu("Parts", items, (size_t)p.part_count);
  if (!pick.present) return;
  show_part((int)pick.index);
  start_shown(-1);
}

bool bookmarks_write(const AudioBookmarks& list, int skip) {
  std::string text;
  char line[64];
  for (int i = 0; i < list.count; i++) {
    if (i == skip) continue;
    std::snprintf(line, sizeof line, "%.1f\t", list.position[i]);
    text += line;
    text += list.name[i];
    text += '\n';
  }
  char path[128];
  audio_bookmark_path(path, sizeof path, g_player.key, g_player.key_length);
  return file_write_atomic(path, text.data(), text.size());
}

void add_bookmark(AudioBookmarks* list) {
  if (list->count >= kAudioMaxBookmarks) {
    toast(kBookmarkLimit, 2200);
    return;
  }
  const char* name = file_name(g_player.shown);
  // The file is line-based: a name it could not hold back is not written.
  if (std::strpbrk(name, "\t\r\n")) {
    toast(kBookmarkBadName, 2200);
    return;
  }
  list->position[list->count] = shown_position();
  std::snprintf(list->name[list->count], sizeof list->name[0], "%s", name);
  list->count++;
  if (bookmarks_write(*list, -1)) toast(kBookmarkAdded, 1200);
}

// Plays from a bookmark: a seek for an engine that plays its file, else a
// start there; a toast when its part has left the folder.
void go_to_bookmark(const AudioBookmarks& list, int i) {
  Player& p = g_player;
  const char* name = list.name[i];
  double position = list.position[i];
  if (std::strcmp(name, file_name(p.shown)) == 0 && seek_engine_here(position)) return;
  if (p.multi) {
    for (int k = 0; k < p.part_count; k++) {
      if (std::strcmp(file_name(library_scan_entries()[p.parts[k]].path), name) == 0) show_part(k);
    }
  }
  if (std::strcmp(file_name(p.shown), name) != 0) {
    toast(kPartGone, 2200);
    return;
  }
  start_shown(position);
}

void bookmarks_screen() {
  static AudioBookmarks list;
  static char labels[kAudioMaxBookmarks + 1][kBookmarkRowSize];
  size_t page = 0;
  for (;;) {
    audio_bookmarks_read(g_player.key, g_player.key_length, &list);
    ListMenuItem items[kAudioMaxBookmarks + 1];
    char at[32];
    std::snprintf(labels[0], sizeof labels[0], "Add a bookmark at %s", audio_format_time(at, sizeof at, shown_position()));
    items[0] = {labels[0], std::strlen(labels[0])};
    for (int i = 0; i < list.count; i++) {
      std::string_view bare = name_without_extension(list.name[i]);
      std::string name(bare);
      audio_join_labels(labels[i + 1], sizeof labels[0], audio_format_time(at, sizeof at, list.position[i]), name.c_str());
      items[i + 1] = {labels[i + 1], std::strlen(labels[i + 1])};
    }
    OptionalIndex pick = ui_list_menu("Bookmarks", items, (size_t)list.count + 1, &page);
    if (!pick.present) return;
    if (pick.index == 0) {
      add_bookmark(&list);
      return;
    }
    int i = (int)pick.index - 1;
    const ListMenuItem actions[] = {{"Go there", 8}, {"Remove this bookmark", 20}};
    OptionalIndex action = ui_list_menu(labels[i + 1], actions, 2);
    if (!action.present) continue;
    if (action.index == 0) {
      go_to_bookmark(list, i);
      return;
    }
    bookmarks_write(list, i);
  }
}

void show_list() {
  if (g_player.part_count >= 2) {
    parts_list();
  } else {
    chapter_list();
  }
}

}  // namespace

void audio_bookmarks_read(const char* key, size_t key_length, AudioBookmarks* list) {
  list->count = 0;
  char path[128];
  audio_bookmark_path(path, sizeof path, key, key_length);
  FileHandle f(fs_fopen(path, "rb"));
  if (!f) return;
  static char text[kBookmarkFileMax + 1];
  size_t n = std::fread(text, 1, kBookmarkFileMax, f.get());
  text[n] = '\0';
  char* at = text;
  while (*at && list->count < kAudioMaxBookmarks) {
    char* end = std::strchr(at, '\n');
    if (end) *end = '\0';
    size_t length = std::strlen(at);
    if (length > 0 && at[length - 1] == '\r') at[--length] = '\0';
    if (length > 0) {
      char* tab = std::strchr(at, '\t');
      char* stop = nullptr;
      double v = std::strtod(at, &stop);
      list->position[list->count] = (stop != at && std::isfinite(v)) ? v : 0.0;
      std::snprintf(list->name[list->count], sizeof list->name[0], "%s", tab ? tab + 1 : "");
      list->count++;
    }
    if (!end) break;
    at = end + 1;
  }
}

void audio_player_chapters_published(const char* path) {
  std::snprintf(g_published, sizeof g_published, "%s", path ? path : "");
}

int audio_player_open(const char* path, size_t length) {
  open_book(path, length);
  return g_player.multi ? g_player.part_count : 0;
}

const char* audio_player_shown() { return g_player.shown; }

bool audio_player_record_progress() {
  if (!g_player.showing) return false;
  return record_reached();
}

bool audio_player_follow() {
  Player& p = g_player;
  if (p.showing) return record_reached();
  // A status seen before says nothing new: the record already followed it,
  // or the listener has since changed the record (marked it read) by hand.
  // One written before this run started was followed by that run.
  static struct {
    ino_t inode;
    int64_t seconds, nanoseconds;
  } seen{};
  struct stat st;
  if (fs_stat(kAudioStatusPath, &st) != 0 || (int64_t)st.st_mtime < g_run_start) return false;
  if (seen.inode == st.st_ino && seen.seconds == (int64_t)st.st_mtim.tv_sec &&
      seen.nanoseconds == (int64_t)st.st_mtim.tv_nsec)
    return false;
  seen = {st.st_ino, (int64_t)st.st_mtim.tv_sec, (int64_t)st.st_mtim.tv_nsec};
  PlayerStatus status;
  audio_status_read(&status);
  if (!status.path[0]) return false;
  // The book as the player would show it, unless the player's state already
  // is that book's (its parts' lengths then stay probed).
  bool known = p.generation == library_generation() && p.shown[0] && std::strcmp(p.shown, status.path) == 0;
  for (int k = 0; k < p.part_count && !known && p.generation == library_generation(); k++) {
    known = std::strcmp(audio_player_part(k), status.path) == 0;
  }
  if (!known) {
    const LibraryEntry* entries = library_scan_entries();
    uint64_t count = library_scan_count(), i = 0;
    while (i < count && !(entries[i].kind == kKindAudio && std::strcmp(entries[i].path, status.path) == 0)) i++;
    if (i == count) return false;  // not a book of the library
    open_book(status.path, std::strlen(status.path));
  }
  return record_reached();
}

const char* audio_player_part(int k) {
  return k >= 0 && k < g_player.part_count ? library_scan_entries()[g_player.parts[k]].path : "";
}

void audio_status_read(PlayerStatus* out) {
  *out = PlayerStatus{};
  FileHandle f(fs_fopen(kAudioStatusPath, "rb"));
  if (!f) return;
  static char text[kStatusReadMax + 1];
  size_t n = std::fread(text, 1, kStatusReadMax, f.get());
  text[n] = '\0';
  char* newline = std::strchr(text, '\n');
  std::string_view first(text, newline ? (size_t)(newline - text) : n);
  std::string fields[6];
  size_t at = 0;
  for (int k = 0; k < 6; k++) {
    while (at < first.size() && first[at] == ' ') at++;
    size_t start = at;
    while (at < first.size() && first[at] != ' ') at++;
    fields[k] = start < at ? std::string(first.substr(start, at - start)) : "0";
  }
  auto number = [](const std::string& s) {
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    return (end != s.c_str() && std::isfinite(v)) ? v : 0.0;
  };
  out->position_s = number(fields[0]);
  out->duration_s = number(fields[1]);
  out->playing = fields[2] == "1" && audio_is_playing();
  char* end = nullptr;
  long long left = std::strtoll(fields[5].c_str(), &end, 10);
  out->sleep_left_s = end != fields[5].c_str() ? (int64_t)left : 0;
  if (newline) {
    const char* path = newline + 1;
    const char* stop = std::strchr(path, '\n');
    size_t length = stop ? (size_t)(stop - path) : std::strlen(path);
    length = strnlen(path, length);
    if (length > sizeof out->path - 1) length = sizeof out->path - 1;
    std::memcpy(out->path, path, length);
    out->path[length] = '\0';
    out->path_len = length;
  }
}

char* audio_format_time(char* out, size_t capacity, double seconds) {
  constexpr double kMaxSeconds = 359999999.0;  // 99999:59:59
  if (!(seconds > 0)) seconds = 0;
  if (seconds > kMaxSeconds) seconds = kMaxSeconds;
  long s = (long)seconds;
  std::snprintf(out, capacity, "%ld:%02ld:%02ld", s / 3600, (s % 3600) / 60, s % 60);
  return out;
}

char* audio_seekto_format(char (&buffer)[48], double seconds) {
  std::snprintf(buffer, sizeof buffer, "seekto:%.1f", std::isfinite(seconds) ? seconds : 0.0);
  return buffer;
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

char* audio_bookmark_path(char* buffer, size_t capacity, const char* key, size_t key_length) {
  std::snprintf(buffer, capacity, AUDIO_STATE_DIR "/audio-bm-%" PRIx64 ".txt", wyhash(key, key_length, 0));
  return buffer;
}

bool audio_player_start(const char* path, size_t length, double start_s, bool continue_next) {
  fs_unlink(kAudioErrPath);
  // The chapters of the file played before: a file that fails to open
  // writes none, and its player must not offer the old ones.
  fs_unlink(kAudioChaptersPath);
  char copy[4100];
  std::snprintf(copy, sizeof copy, "%.*s", (int)std::min(length, sizeof copy - 1), path);
  std::snprintf(g_started, sizeof g_started, "%.*s", (int)std::min(length, sizeof g_started - 1), path);
  const Settings& s = settings();
  bool ok = audio_engine_start(copy, s.speed, start_s, s.sleeptimer > 0 ? (uint32_t)s.sleeptimer * 60 : 0, continue_next);
  if (!ok) toast(kCannotStart, 2200);
  return ok;
}

int32_t audiobook_screen(const char* path, size_t length) { return audiobook_screen_view(path, length, kPlayerViewMain); }

int32_t audiobook_screen_view(const char* path, size_t length, PlayerView view) {
  open_book(path, length);
  Player& p = g_player;
  AppState& app = app_state();
  app.refresh_mode = 4;
  p.showing = true;
  // Every way off the screen brings the book's record up to date and puts
  // the book first in the Recent order, as closing a book does.
  auto leave = [&](int32_t code) {
    save_record();
    p.showing = false;
    library_put_last(record_path());
    return code;
  };
  if (view != kPlayerViewMain) {
    refresh_status();
    if (view == kPlayerViewList) show_list();
    if (view == kPlayerViewBookmarks) bookmarks_screen();
  }
  bool was_playing = false;
  int part_before = p.current;
  for (;;) {
    refresh_status();
    // A pause, a file's end or the engine moving on to the next part: the
    // record follows at once.
    if ((was_playing && !p.playing_here) || p.current != part_before) save_record();
    was_playing = p.playing_here;
    part_before = p.current;
    draw_player();
    appearance_apply(false);
    app.refresh_mode = 0;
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
    switch (tap) {
      case kPlayerTapLeave:
        return leave(kEventTap);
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
          start_shown(-1);
        }
        break;
      case kPlayerTapList:
      case kPlayerTapBookmarks:
      case kPlayerTapSpeed:
      case kPlayerTapTimer: {
        // A screen of its own: the player comes back with a full refresh.
        static void (*const kScreens[])() = {show_list, bookmarks_screen, audio_speed_menu, audio_timer_menu};
        kScreens[tap - kPlayerTapList]();
        app.refresh_mode = 4;
        break;
      }
      case kPlayerTapStop:
        audio_engine_stop();
        save_record();
        break;
      default:
        break;
    }
  }
}
