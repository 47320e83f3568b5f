// The audio engine: plays one file at a time on a thread of its own and talks
// to the user interface only through small files in the state folder
// ("audio.cmd", "audio.status", "audio.err", "audio-<hash>.pos") and the two
// flags below.
#pragma once
#include <atomic>
#include <cstdint>

#include "audio/decoder.h"

// Set by audio_engine_start; cleared to stop the engine (by the user
// interface, a "stop" command, an output failure or a failed buffer growth).
// The Opus read polls it between packets.
extern std::atomic<int> audio_keep_running;
// Set before the thread starts, cleared by the thread as its last act.
extern std::atomic<int> audio_engine_running;

// audio_open_file's last step: the file at device_path opened with info.
// Keeps the path, derives its resume file, picks the output sink for the
// rate and channels, and restarts the position and the stretcher.
void audio_engine_file_opened(const char* device_path, const StreamInfo& info);
