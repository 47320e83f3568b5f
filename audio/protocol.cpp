// The engine's file protocol. See protocol.h.
#include "audio/protocol.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/atomic_file.h"
#include "platform/file_handle.h"
#include "platform/paths.h"

namespace {

constexpr const char* kCmdTaken = AUDIO_STATE_DIR "/audio.cmd.r";

bool parse_seconds(const char* text, double* out) {
  char* end = nullptr;
  double v = std::strtod(text, &end);
  if (end == text || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

bool parse_long(const char* text, long* out) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 10);
  if (end == text || errno == ERANGE || v > INT_MAX || v < INT_MIN) return false;
  *out = v;
  return true;
}

}  // namespace

AudioCommand audio_command_parse(const char* line) {
  AudioCommand c{kAudioCmdNone, 0, 0};
  char text[kAudioCommandMax + 1];
  std::snprintf(text, sizeof text, "%s", line ? line : "");
  if (std::strncmp(text, "seek:", 5) == 0) {
    if (parse_seconds(text + 5, &c.seconds)) c.kind = kAudioCmdSeek;
  } else if (std::strncmp(text, "seekto:", 7) == 0) {
    if (parse_seconds(text + 7, &c.seconds)) c.kind = kAudioCmdSeekTo;
  } else if (std::strncmp(text, "pause", 5) == 0) {
    c.kind = kAudioCmdPause;
  } else if (std::strncmp(text, "stop", 4) == 0) {
    c.kind = kAudioCmdStop;
  } else if (std::strncmp(text, "speed:", 6) == 0) {
    if (parse_long(text + 6, &c.value) && c.value >= kAudioSpeedMin && c.value <= kAudioSpeedMax) {
      c.kind = kAudioCmdSpeed;
    }
  } else if (std::strncmp(text, "timer:", 6) == 0) {
    if (parse_long(text + 6, &c.value)) c.kind = kAudioCmdTimer;
  }
  return c;
}

bool audio_command_take(AudioCommand* out) {
  if (fs_rename(kAudioCmdPath, kCmdTaken) != 0) return false;
  char line[kAudioCommandMax + 1] = {0};
  {
    FileHandle f(fs_fopen(kCmdTaken, "r"));
    if (f && !std::fgets(line, sizeof line, f.get())) line[0] = '\0';
  }
  fs_unlink(kCmdTaken);
  *out = audio_command_parse(line);
  return true;
}

void audio_cmd_send(const char* line) {
  char temp[512];
  std::snprintf(temp, sizeof temp, "%s.t", kAudioCmdPath);
  FILE* f = fs_fopen(temp, "w");
  if (!f) return;
  std::fprintf(f, "%s\n", line);
  if (std::fclose(f) == 0) fs_rename(temp, kAudioCmdPath);
}

bool audio_is_playing() {
  struct stat st;
  if (fs_stat(kAudioStatusPath, &st) != 0) return false;
  if ((int64_t)std::time(nullptr) - (int64_t)st.st_mtime > kAudioStatusFresh) return false;
  FileHandle f(fs_fopen(kAudioStatusPath, "r"));
  if (!f) return false;
  double position = 0, duration = 0;
  int playing = 0;
  return std::fscanf(f.get(), "%lf %lf %d", &position, &duration, &playing) == 3 && playing != 0;
}

uint32_t audio_resume_hash(const char* device_path) {
  uint32_t h = 5381;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(device_path); *p; ++p) h = (h * 33) ^ *p;
  return h;
}

void audio_resume_path(char* buffer, size_t capacity, const char* device_path) {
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
  if (std::snprintf(temp, sizeof temp, "%s.t", pos_path) >= (int)sizeof temp) return;
  char text[64];
  int n = std::snprintf(text, sizeof text, "%.1f\n", std::isfinite(seconds) ? seconds : 0.0);
  if (n <= 0 || n >= (int)sizeof text) return;
  file_write_atomic_via(pos_path, temp, text, (size_t)n, sync);
}
