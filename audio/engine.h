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
// opened ("cannot-decode" in "audio.err"), else 1.
int audio_engine_run(const char* path, int speed_percent, double start_s, uint32_t timer_s, bool continue_next);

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
