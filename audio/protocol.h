// The files through which the user interface and the audio engine talk, in
// "/mnt/us/fv/state". This module is the only one that writes or parses them:
//   "audio.cmd"        one command line (below) from the player or the menus;
//                      the engine takes it once per loop turn
//   "audio.status"     where the engine is, two lines (PlayerStatus)
//   "audio.err"        why the engine stopped: "cannot-decode\n" or "no-output\n"
//   "audio.chapters"   the chapters of the file the engine opened last, one
//                      "%.1f\t%s\n" (start in seconds, title) per chapter
//   "audio-<hash>.pos" the resume position of one file, "%.1f\n" in seconds
// The command and the status are written to their name plus ".t" and
// renamed, so neither side reads half of one; "audio.err" and
// "audio.chapters" are written in place. A resume file is committed to the
// disk when playback pauses or stops. The speeds the engine plays are the
// ones a user can keep: kSpeedMin..kSpeedMax of state/settings.h.
#pragma once
#include <cstddef>
#include <cstdint>

#include "audio/chapters.h"

constexpr int kAudioCommandMax = 63;  // characters of a command line read
constexpr int kAudioStatusFresh = 5;  // seconds a status is trusted

#define AUDIO_STATE_DIR "/mnt/us/fv/state"
constexpr const char* kAudioCmdPath = AUDIO_STATE_DIR "/audio.cmd";
constexpr const char* kAudioStatusPath = AUDIO_STATE_DIR "/audio.status";
constexpr const char* kAudioErrPath = AUDIO_STATE_DIR "/audio.err";
constexpr const char* kAudioChaptersPath = AUDIO_STATE_DIR "/audio.chapters";

// ---- "audio.cmd": "seek:<s>" (relative), "seekto:<s>", "pause" (toggles),
// "stop", "speed:<percent>", "timer:<s>" (<= 0 clears); recognised by the
// leading characters, anything else is ignored.

enum AudioCommandKind : int {
  kAudioCmdNone = 0,
  kAudioCmdSeek,    // relative: seconds
  kAudioCmdSeekTo,  // absolute: seconds
  kAudioCmdPause,   // toggles
  kAudioCmdStop,
  kAudioCmdSpeed,   // value: percent, 50..300
  kAudioCmdTimer,   // value: seconds; <= 0 clears
};

struct AudioCommand {
  AudioCommandKind kind;
  double seconds;
  long value;
};

// One command line (at most its first 63 characters). Numbers that are not
// finite or do not fit, and speeds outside 50..300, give kAudioCmdNone.
AudioCommand audio_command_parse(const char* line);
// Takes "audio.cmd" if there is one: renamed to a private name first, so a
// command written meanwhile stays for the next turn, then read and deleted.
bool audio_command_take(AudioCommand* out);
// Writes line + "\n" to "audio.cmd" through "audio.cmd.t" and a rename.
void audio_cmd_send(const char* line);
// "seekto:" and the seconds with one decimal.
char* audio_seekto_format(char (&buffer)[48], double seconds);
// A command is waiting that no engine has taken yet.
bool audio_cmd_pending();
// Drops a command nobody took (an engine starting).
void audio_cmd_clear();

// ---- "audio.status": "%.1f %.1f %d %d %d %ld\n%s\n" of position_s,
// duration_s, playing, sample_rate, channels, sleep_left_s, then path.
// Readers split the first line at spaces (runs count as one, a missing
// field counts as "0"); numbers that do not parse or are not finite are 0;
// the path is the second line, at most 4095 bytes.

constexpr size_t kAudioStatusReadMax = 4400;  // bytes read
constexpr size_t kAudioStatusPathSize = 4096;

struct PlayerStatus {
  double position_s;
  double duration_s;
  int64_t sleep_left_s;  // 0 without a deadline or once it has passed
  uint64_t path_len;
  // Written: 1 unless paused or stopped. Read: "1" in a status younger than
  // 5 s whose first three fields are numbers.
  bool playing;
  char path[kAudioStatusPathSize];
  int32_t sample_rate;  // of the output, Hz
  int32_t channels;     // of the output, 1 or 2
};

// The status through "audio.status.t" and a rename; nothing when the
// temporary file cannot be created. path_len is not used.
void audio_status_write(const PlayerStatus& status);
// The record zeroed, then filled from "audio.status" (left zeroed when the
// file is missing).
void audio_status_read(PlayerStatus* out);
// False when "audio.status" is missing or older than 5 s; else whether its
// first three fields are numbers and the third is not 0.
bool audio_is_playing();
// Deletes "audio.status" (an engine starting: the old one is not its own).
void audio_status_clear();

// Which "audio.status" is there: every write renames a new file over it, so
// a new stamp is a new status.
struct AudioStatusStamp {
  uint64_t inode;
  int64_t seconds;  // modification time, seconds since the epoch
  int64_t nanoseconds;
  bool operator==(const AudioStatusStamp&) const = default;
};
// False when there is no status.
bool audio_status_stamp(AudioStatusStamp* out);

// ---- "audio.err", written with mode "w" (replacing what was there).

enum AudioError : int {
  kAudioErrorNone = 0,     // no file
  kAudioErrorCannotDecode,  // "cannot-decode"
  kAudioErrorNoOutput,      // "no-output", and any other content
};

void audio_error_write(AudioError error);
// Of the file's first 64 bytes: cannot-decode when they begin with
// "cannot-decode", else no-output; none when there is no file.
AudioError audio_error_read();
void audio_error_clear();

// ---- "audio.chapters", written in place whole by every file the engine
// opens (empty: it has no chapters).

// The list into the file; false when it cannot be created.
bool audio_chapters_publish(const Chapter* list, int count);
// One line as the file holds it, without its line feed, into out (cut to
// capacity): what a file the engine does not hold would show.
char* audio_chapter_line(char* out, size_t capacity, double start_s, const char* title);
// A line of the file: its start (0 when it does not parse or is not
// finite) and its title, the text after the first TAB ("" without one).
double audio_chapter_line_parse(const char* line, const char** title);
// Deletes the file: a file that fails to open writes none, and must not
// offer the chapters of the one before.
void audio_chapters_clear();

// ---- "audio-<hash>.pos" resume files.

// h = 5381, h = (h x 33) XOR byte for every byte, 32-bit, bytes unsigned.
uint32_t audio_resume_hash(const char* device_path);
constexpr size_t kAudioPosPathSize = 512;
// "/mnt/us/fv/state/audio-<hash>.pos" into buffer (kAudioPosPathSize bytes).
void audio_resume_path(char* buffer, size_t capacity, const char* device_path);
// A resume file's text: a finite number (false otherwise).
bool audio_resume_parse(const char* text, double* seconds);
bool audio_resume_read(const char* pos_path, double* seconds);
// "%.1f\n" through "<pos_path>.t" and the state files' atomic replace;
// sync commits it to the disk (a pause, a stop, the end of a run), else it
// is the light write of the saves made while playing.
void audio_resume_save(const char* pos_path, double seconds, bool sync);
