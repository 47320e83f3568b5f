// Hour-long audio files of every format for the benchmarks, made once with
// ffmpeg (a few minutes) in $FOLIVEX_BENCH_AUDIO, else
// /tmp/folivex-bench-audio, and kept there.
#pragma once
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "audio/decoder.h"

struct HourFile {
  const char* name;
  AudioFormat format;
  const char* encode;  // ffmpeg output options
};

inline const HourFile kHourFiles[] = {
    {"hour.mp3", kAudioFormatMp3, "-c:a libmp3lame -b:a 128k"},
    {"hour.flac", kAudioFormatFlac, "-c:a flac"},
    {"hour.ogg", kAudioFormatVorbis, "-c:a libvorbis -q:a 4"},
    {"hour.m4b", kAudioFormatMp4, "-c:a aac -b:a 128k"},
    {"hour.aac", kAudioFormatAac, "-c:a aac -b:a 128k -f adts"},
    {"hour.opus", kAudioFormatOpus, "-ar 48000 -c:a libopus -b:a 64k"},
    {"hour.wav", kAudioFormatWav, "-c:a pcm_s16le"},
};

inline std::string hour_folder() {
  const char* env = std::getenv("FOLIVEX_BENCH_AUDIO");
  return env ? env : "/tmp/folivex-bench-audio";
}

// The hour of sound: speech-like noise bands under two tones, 44.1 kHz stereo.
inline std::string hour_file(const HourFile& f) {
  std::string dir = hour_folder();
  std::string path = dir + "/" + f.name;
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && st.st_size > 0) return path;
  std::system(("mkdir -p '" + dir + "'").c_str());
  std::string command = "ffmpeg -v error -y -f lavfi -i 'anoisesrc=color=pink:amplitude=0.2:sample_rate=44100:duration=3600' "
                        "-f lavfi -i 'sine=frequency=220:sample_rate=44100:duration=3600' "
                        "-filter_complex '[0:a][1:a]amix=inputs=2,aformat=channel_layouts=stereo' " +
                        std::string(f.encode) + " '" + dir + "/part-" + f.name + "' && mv '" + dir + "/part-" + f.name + "' '" + path + "'";
  if (std::system(command.c_str()) != 0) return "";
  return path;
}


// The file of row state.range(0), named in the label; empty (and the
// benchmark skipped) when it cannot be made.
inline std::string hour_file_for(benchmark::State& state, const HourFile** file = nullptr) {
  const HourFile& f = kHourFiles[state.range(0)];
  if (file) *file = &f;
  std::string path = hour_file(f);
  if (path.empty()) {
    state.SkipWithError("cannot make the file");
  } else {
    state.SetLabel(f.name);
  }
  return path;
}
