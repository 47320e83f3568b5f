// The engine's file protocol. See protocol.h.
#include "audio/protocol.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/atomic_file.h"
#include "platform/file_handle.h"
#include "platform/paths.h"
#include "state/settings.h"

namespace {

// A command is renamed to this name before it is read, so a command sent while one is being taken
// lands at the command path as a new file instead of mixing with the one being read.
constexpr const char* kCmdTaken = AUDIO_STATE_DIR "/audio.cmd.r";
// One chapter of "audio.chapters", without its line feed.
#define CHAPTER_LINE "%.1f\t%s"

// Trailing text after the number is ignored, so "12.5\n" gives 12.5, while no digits, "inf" or
// "nan" fail and leave *out untouched.
bool parse_seconds(const char* text, double* out) {
  char* end = nullptr;
  double v = std::strtod(text, &end);
  if (end == text || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

// The int bounds hold even where long is wider: "3000000000" fails, so the value always fits the
// int32_t casts below.
bool parse_long(const char* text, long* out) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 10);
  if (end == text || errno == ERANGE || v > INT_MAX || v < INT_MIN) return false;
  *out = v;
  return true;
}

// The first line of a status, split at runs of spaces; a missing field is
// "0" and not present.
struct StatusFields {
  std::string text[6];
  bool present[6];
};

// Only spaces separate fields and leading runs are skipped: "  12.0  300.5 1" gives "12.0",
// "300.5", "1", then "0" three times with present false; text after a sixth field is ignored.
StatusFields status_fields(std::string_view line) {
  StatusFields f;
  size_t at = 0;
  for (int k = 0; k < 6; k++) {
    while (at < line.size() && line[at] == ' ') at++;
    size_t start = at;
    while (at < line.size() && line[at] != ' ') at++;
    f.present[k] = start < at;
    f.text[k] = f.present[k] ? std::string(line.substr(start, at - start)) : "0";
  }
  return f;
}

// Field k as a number: 0 when it does not parse or is not finite; *read
// tells whether it was there and began with one.
double status_number(const StatusFields& f, int k, bool* read) {
  const char* text = f.text[k].c_str();
  char* end = nullptr;
  double v = std::strtod(text, &end);
  *read = end != text && f.present[k];
  return (end != text && std::isfinite(v)) ? v : 0.0;
}

// The second line (up to a line feed or a NUL), cut to the record's path.
void status_path(const char* line, PlayerStatus* out) {
  const char* stop = std::strchr(line, '\n');
  // The length is the part before the first line feed, and the copy is cut to fit path with its
  // NUL; path_len is that cut length.
  size_t length = strnlen(line, stop ? (size_t)(stop - line) : std::strlen(line));
  length = std::min(length, sizeof out->path - 1);
  std::memcpy(out->path, line, length);
  out->path[length] = '\0';
  out->path_len = length;
}

// The status in one read: the record, with playing as the third field
// being "1", and whether audio_is_playing trusts it (fresh, the first three
// fields numbers, the third not 0).
void status_load(PlayerStatus* out, bool* trusted) {
  *out = PlayerStatus{};
  *trusted = false;
  // Freshness comes from the file's modification time, so a status not rewritten for more than
  // kAudioStatusFresh seconds is never trusted, whatever it says.
  struct stat st;
  bool fresh = fs_stat(kAudioStatusPath, &st) == 0 &&
               (int64_t)std::time(nullptr) - (int64_t)st.st_mtime <= kAudioStatusFresh;
  FileHandle f(fs_fopen(kAudioStatusPath, "rb"));
  if (!f) return;
  char text[kAudioStatusReadMax + 1];
  size_t n = std::fread(text, 1, kAudioStatusReadMax, f.get());
  // A file longer than kAudioStatusReadMax is cut here; when the cut leaves no line feed, no path
  // is read.
  text[n] = '\0';
  char* newline = std::strchr(text, '\n');
  StatusFields fields = status_fields(std::string_view(text, newline ? (size_t)(newline - text) : n));
  bool position_read = false, duration_read = false;
  out->position_s = status_number(fields, 0, &position_read);
  out->duration_s = status_number(fields, 1, &duration_read);
  // Playing needs the exact text "1", while trust accepts any nonzero integer in the third field.
  out->playing = fields.text[2] == "1";
  long value = 0;
  *trusted = fresh && position_read && duration_read && fields.present[2] &&
             parse_long(fields.text[2].c_str(), &value) && value != 0;
  out->sample_rate = parse_long(fields.text[3].c_str(), &value) ? (int32_t)value : 0;
  out->channels = parse_long(fields.text[4].c_str(), &value) ? (int32_t)value : 0;
  char* end = nullptr;
  // Missing or non-numeric means 0; trailing text after the digits is ignored.
  long long left = std::strtoll(fields.text[5].c_str(), &end, 10);
  out->sleep_left_s = end != fields.text[5].c_str() ? (int64_t)left : 0;
  if (newline) status_path(newline + 1, out);
}

// This truncates and writes in place, with no temporary file and rename; audio_error_read takes an
// empty file as no-output.
void write_in_place(const char* device_path, const char* text) {
  FileHandle f(fs_fopen(device_path, "w"));
  if (f) std::fputs(text, f.get());
}

}  // namespace

AudioCommand audio_command_parse(const char* line) {
  // A null line counts as empty, and a longer line is cut to kAudioCommandMax bytes; a line
  // matching no prefix stays kAudioCmdNone.
  AudioCommand c{kAudioCmdNone, 0, 0};
  char text[kAudioCommandMax + 1];
  std::snprintf(text, sizeof text, "%s", line ? line : "");
  // The matches are on prefixes only: "pause" also takes "pauses", and a signed number such as
  // "seek:-30" parses because strtod accepts the sign.
  if (std::strncmp(text, "seek:", 5) == 0) {
    if (parse_seconds(text + 5, &c.seconds)) c.kind = kAudioCmdSeek;
  } else if (std::strncmp(text, "seekto:", 7) == 0) {
    if (parse_seconds(text + 7, &c.seconds)) c.kind = kAudioCmdSeekTo;
  } else if (std::strncmp(text, "pause", 5) == 0) {
    c.kind = kAudioCmdPause;
  } else if (std::strncmp(text, "stop", 4) == 0) {
    c.kind = kAudioCmdStop;
  } else if (std::strncmp(text, "speed:", 6) == 0) {
    // A speed outside kSpeedMin..kSpeedMax leaves the command as none, while a timer takes any
    // int.
    if (parse_long(text + 6, &c.value) && c.value >= kSpeedMin && c.value <= kSpeedMax) {
      c.kind = kAudioCmdSpeed;
    }
  } else if (std::strncmp(text, "timer:", 6) == 0) {
    if (parse_long(text + 6, &c.value)) c.kind = kAudioCmdTimer;
  }
  return c;
}

bool audio_command_take(AudioCommand* out) {
  // The rename claims the file; false means nothing was pending. After a claim the result is true
  // even when the line is empty or unknown, which parses as none.
  if (fs_rename(kAudioCmdPath, kCmdTaken) != 0) return false;
  char line[kAudioCommandMax + 1] = {0};
  {
    FileHandle f(fs_fopen(kCmdTaken, "r"));
    // The line feed fgets keeps does not matter: strtod and strtol stop before it.
    if (f && !std::fgets(line, sizeof line, f.get())) line[0] = '\0';
  }
  fs_unlink(kCmdTaken);
  *out = audio_command_parse(line);
  return true;
}

void audio_cmd_send(const char* line) {
  // The line is written to a ".t" file and renamed over the command path, so the engine only ever
  // sees whole commands; if fclose fails, the command path is left as it was.
  char temp[512];
  std::snprintf(temp, sizeof temp, "%s.t", kAudioCmdPath);
  FILE* f = fs_fopen(temp, "w");
  if (!f) return;
  std::fprintf(f, "%s\n", line);
  if (std::fclose(f) == 0) fs_rename(temp, kAudioCmdPath);
}

// Non-finite seconds are sent as 0, and one decimal is kept: 95.26 becomes "seekto:95.3".
char* audio_seekto_format(char (&buffer)[48], double seconds) {
  std::snprintf(buffer, sizeof buffer, "seekto:%.1f", std::isfinite(seconds) ? seconds : 0.0);
  return buffer;
}

bool audio_cmd_pending() { return fs_access(kAudioCmdPath, 0) == 0; }

void audio_cmd_clear() { fs_unlink(kAudioCmdPath); }

// The six fields on the first line and the path on the second are the layout status_load parses.
void audio_status_write(const PlayerStatus& s) {
  char temp[64];
  std::snprintf(temp, sizeof temp, "%s.t", kAudioStatusPath);
  FILE* f = fs_fopen(temp, "w");
  if (!f) return;
  std::fprintf(f, "%.1f %.1f %d %d %d %ld\n%s\n", s.position_s, s.duration_s, s.playing ? 1 : 0, (int)s.sample_rate,
               (int)s.channels, (long)s.sleep_left_s, s.path);
  if (std::fclose(f) == 0) fs_rename(temp, kAudioStatusPath);
}

void audio_status_read(PlayerStatus* out) {
  bool trusted = false;
  status_load(out, &trusted);
  // A stale status still gives its position, length and path, but never reports playing.
  out->playing = out->playing && trusted;
}

bool audio_is_playing() {
  PlayerStatus status;
  bool trusted = false;
  status_load(&status, &trusted);
  return trusted;
}

void audio_status_clear() { fs_unlink(kAudioStatusPath); }

bool audio_status_stamp(AudioStatusStamp* out) {
  struct stat st;
  if (fs_stat(kAudioStatusPath, &st) != 0) return false;
  *out = {(uint64_t)st.st_ino, (int64_t)st.st_mtim.tv_sec, (int64_t)st.st_mtim.tv_nsec};
  return true;
}

void audio_error_write(AudioError error) {
  if (error == kAudioErrorNone) {
    audio_error_clear();
    return;
  }
  write_in_place(kAudioErrPath, error == kAudioErrorCannotDecode ? "cannot-decode\n" : "no-output\n");
}

AudioError audio_error_read() {
  FileHandle f(fs_fopen(kAudioErrPath, "rb"));
  if (!f) return kAudioErrorNone;
  char text[64];
  size_t n = std::fread(text, 1, sizeof text, f.get());
  // Only a file starting with all 13 bytes of "cannot-decode" reads as that; any other content
  // reads as no-output.
  return n > 12 && std::memcmp(text, "cannot-decode", 13) == 0 ? kAudioErrorCannotDecode : kAudioErrorNoOutput;
}

void audio_error_clear() { fs_unlink(kAudioErrPath); }

bool audio_chapters_publish(const Chapter* list, int count) {
  FileHandle f(fs_fopen(kAudioChaptersPath, "w"));
  if (!f) return false;
  // Each chapter is written as "start\ttitle\n", so a title must hold no line feed.
  for (int i = 0; i < count; i++) std::fprintf(f.get(), CHAPTER_LINE "\n", list[i].start_s, list[i].title);
  return true;
}

char* audio_chapter_line(char* out, size_t capacity, double start_s, const char* title) {
  std::snprintf(out, capacity, CHAPTER_LINE, start_s, title);
  return out;
}

// The title is the text after the first tab, and the start is 0 when it is not a number:
// "65.0\tIntro" gives 65 and "Intro".
double audio_chapter_line_parse(const char* line, const char** title) {
  const char* tab = std::strchr(line, '\t');
  *title = tab ? tab + 1 : "";
  char* end = nullptr;
  double start = std::strtod(line, &end);
  return (end != line && std::isfinite(start)) ? start : 0.0;
}

void audio_chapters_clear() { fs_unlink(kAudioChaptersPath); }

uint32_t audio_resume_hash(const char* device_path) {
  uint32_t h = 5381;
  // The djb2 hash in its xor form, wrapping at 32 bits: for "a", 5381 * 33 = 177573, and 177573 ^
  // 97 = 177604, which is 2b5c4 in hex.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(device_path); *p; ++p) h = (h * 33) ^ *p;
  return h;
}

void audio_resume_path(char* buffer, size_t capacity, const char* device_path) {
  // The name is the hash in lowercase hex without padding, so "a" gets "audio-2b5c4.pos"; two
  // paths with equal hashes share one file.
  std::snprintf(buffer, capacity, AUDIO_STATE_DIR "/audio-%lx.pos", (unsigned long)audio_resume_hash(device_path));
}

bool audio_resume_parse(const char* text, double* seconds) { return parse_seconds(text, seconds); }

bool audio_resume_read(const char* pos_path, double* seconds) {
  FileHandle f(fs_fopen(pos_path, "r"));
  if (!f) return false;
  char text[64] = {0};
  if (!std::fgets(text, sizeof text, f.get())) return false;
  return audio_resume_parse(text, seconds);
}

void audio_resume_save(const char* pos_path, double seconds, bool sync) {
  char temp[560];
  // A position path too long for the temporary name is not saved at all, and the caller is not
  // told.
  if (std::snprintf(temp, sizeof temp, "%s.t", pos_path) >= (int)sizeof temp) return;
  char text[64];
  int n = std::snprintf(text, sizeof text, "%.1f\n", std::isfinite(seconds) ? seconds : 0.0);
  if (n <= 0 || n >= (int)sizeof text) return;
  file_write_atomic_via(pos_path, temp, text, (size_t)n, sync);
}
