// The audio engine: plays one file at a time on a thread of its own and talks
// to the user interface only through the files of audio/protocol.h and the
// two flags below. At the end of a file it can go on with the next audio file
// of the same folder. Output goes to the sound device, or with AUDIO_NULL set
// nowhere (sleeping 2 % of the sound's time), or with AUDIO_RAW set appended
// to that host file as raw 16-bit samples.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "audio/decoder.h"

constexpr int kAudioChunkFrames = 4096;
constexpr int kAudioEngineWaitSteps = 500;  // of 10 ms
constexpr size_t kAudioPathSize = 4096;

// Set by audio_engine_start; cleared to stop the engine (by the user
// interface, a "stop" command, an output failure or a failed buffer growth).
// The Opus read polls it between packets.
extern std::atomic<int> audio_keep_running;
// Set before the thread starts, cleared by the thread as its last act.
extern std::atomic<int> audio_engine_running;

// Starts the engine thread on the device path: speed in percent (clamped to
// 50..300), start_s < 0 resumes from the file's resume position, timer_s > 0
// sets a sleep deadline, continue_next goes on to the folder's next file.
// A running engine is stopped first (its place saved); false when it does
// not end within 5 s or the thread cannot start.
bool audio_engine_start(const char* path, int speed_percent, double start_s, uint32_t timer_s, bool continue_next);
// Clears audio_keep_running and waits up to 5 s for the thread to end.
void audio_engine_stop();
// The same with a shorter wait (rounded up to 10 ms steps); true when no
// engine runs any more.
bool audio_engine_stop_within(int max_ms);
// The engine itself, on the calling thread: 0 when the first file cannot be
// opened ("cannot-decode" in "audio.err"), else 1. It is the steps below,
// in their order: begin, open the first file, the start position, loop
// turns while audio_keep_running is set and each says go on, finish.
int audio_engine_run(const char* path, int speed_percent, double start_s, uint32_t timer_s, bool continue_next);

// ---- The run's steps, on the engine's module state; tests call them one
// at a time on their own thread.

// What a loop turn leaves the run to do.
enum AudioTurn : int {
  kAudioTurnGoOn = 0,
  kAudioTurnStop,   // stopped, by a command, the deadline or a failure: the place is kept
  kAudioTurnEnded,  // the last file ended: its place goes with it
};

// Start state (speed clamped to 50..300, not paused, no seek, the sleep
// deadline timer_s from now, 0 for none); the command and error files of an
// earlier run are dropped; the stretcher's window is filled.
void audio_engine_begin(int speed_percent, uint32_t timer_s);
// The first file; false, with "cannot-decode" in "audio.err", when it
// cannot be opened (nothing else is touched).
bool audio_engine_open_first(const char* path);
// start_s >= 0 is a seek there (0 too); below 0 the file's resume position
// when there is one inside the file.
void audio_engine_start_position(double start_s);
// One turn: the command, a pending seek, the deadline, then a pause (status
// and 200 ms) or one chunk played.
AudioTurn audio_engine_turn(int16_t* chunk, bool continue_next);
// The turn's parts. Takes and applies "audio.cmd" when there is one.
void audio_engine_take_command();
// A pending seek, clamped to 0..duration - 1, then the status.
void audio_engine_seek();
// The sleep deadline has come.
bool audio_engine_sleep_due();
// Reads up to 4096 frames into chunk (room for two chunks of two channels:
// a change of channel count converts into the second) and plays them; the
// status once a wall-clock second, the resume position every 5 s.
AudioTurn audio_engine_play_chunk(int16_t* chunk, bool continue_next);
// The file ended: its resume file goes; with continue_next the folder's
// next file opens from its start (ended when there is none).
AudioTurn audio_engine_file_end(bool continue_next);
// A stop keeps the place reached (once a turn began); then the last status
// (not playing, no sleep time), the sink, the decoder and the buffers go.
void audio_engine_finish(bool ended);

// audio_open_file's last step: the file at device_path opened with info.
// Keeps the path, derives its resume file, picks the output sink for the
// rate and channels, and restarts the position and the stretcher.
void audio_engine_file_opened(const char* device_path, const StreamInfo& info);

// Frames handed to the sink since the process started (for measurements).
uint64_t audio_engine_frames_out();

// The audio file after current (a device path) in its folder: names not
// starting with '.', shorter than 1024 bytes, without TAB, CR or LF, of an
// audio kind of the library (ASCII case ignored), after current's name in
// the natural order of parts (audio_natural_compare); the first of them.
// False when there is none. The engine records the file it moves to as the
// folder's current part.
bool audio_next_file(const char* current, char* out, size_t capacity);
