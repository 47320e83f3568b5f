// The files through which the user interface and the audio engine talk, in
// "/mnt/us/fv/state": the one-line command file "audio.cmd" (written by
// audio_cmd_send through "audio.cmd.t" and a rename, so a newer command
// replaces an unread one), the status file "audio.status" and the resume
// files "audio-<hash>.pos". The engine's own files are written to their
// name plus ".t" and renamed; a resume file is committed to the disk when
// playback pauses or stops.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int kAudioCommandMax = 63;  // characters of a command line read
constexpr int kAudioSpeedMin = 50, kAudioSpeedMax = 300;
constexpr int kAudioStatusFresh = 5;  // seconds a status is trusted

#define AUDIO_STATE_DIR "/mnt/us/fv/state"
constexpr const char* kAudioCmdPath = AUDIO_STATE_DIR "/audio.cmd";
constexpr const char* kAudioStatusPath = AUDIO_STATE_DIR "/audio.status";
constexpr const char* kAudioErrPath = AUDIO_STATE_DIR "/audio.err";
constexpr const char* kAudioChaptersPath = AUDIO_STATE_DIR "/audio.chapters";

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
// False when "audio.status" is missing or older than 5 s; else whether its
// first three fields were read and the third is not 0.
bool audio_is_playing();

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
