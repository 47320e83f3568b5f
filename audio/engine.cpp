// The audio engine. See engine.h. Each loop turn takes a command, performs a
// pending seek, checks the sleep deadline, and (unless paused) decodes one
// chunk of 4096 frames and hands it to the sink, directly at 100 % or
// through the stretcher. The status is rewritten once per wall-clock second
// and the resume position every 5 s.
#include "audio/engine.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>

#include "audio/chapters.h"
#include "audio/length.h"
#include "audio/parts.h"
#include "audio/protocol.h"
#include "audio/stretch.h"
#include "book/audiobook_folders.h"
#include "book/scan.h"
#include "platform/file_handle.h"
#include "platform/paths.h"
#include "platform/services.h"
#include "state/settings.h"

std::atomic<int> audio_keep_running{0};
std::atomic<int> audio_engine_running{0};

namespace {

constexpr int kPausedTurnMs = 200;
constexpr int kResumeSaveSeconds = 5;
constexpr size_t kNameMax = 1024;
// Lengths are counted where headers cannot be trusted, so a stream ending
// more than this short of its length lost the rest. It is more than the
// last second a seek can land in (the seek's clamp), so a stream sought to
// its end is never taken for one cut short.
constexpr double kShortOfLengthS = 1.5;

struct EngineArgs {
  char path[kAudioPathSize];
  int speed;
  double start_s;
  uint32_t timer_s;
  bool continue_next;
};

struct Sink {
  bool open = false;
  int rate = 0;
  int channels = 0;
  FILE* raw = nullptr;
  bool null = false;
  bool wave = false;
};

struct Engine {
  EngineArgs args;
  int speed = 100;
  bool paused = false;
  double pending_seek_s = -1.0;
  bool seek_pending = false;  // a relative seek may aim below 0 (then 0)
  int64_t sleep_deadline = 0;
  double position_s = 0;
  double duration_s = 0;
  double stream_length_s = 0;  // what the decoder said at open (0: it could not tell)
  uint64_t frames_read = 0;
  char current_path[kAudioPathSize];
  char pos_path[kAudioPosPathSize];
  Sink sink;
  // This run's progress.
  bool turned = false;         // a loop turn has begun: the place is worth keeping
  int64_t last_status = -1;    // the wall-clock second of the last status a chunk wrote
  int64_t last_save = 0;       // when a chunk last saved the resume position
  bool saved_once = false;     // this file's place was saved since it opened
};

Engine g_engine;
std::atomic<uint64_t> g_frames_out{0};

int64_t now() { return (int64_t)std::time(nullptr); }

void sleep_ms(int ms) { usleep((useconds_t)ms * 1000); }

void status_write() {
  PlayerStatus s{};
  s.position_s = g_engine.position_s;
  s.duration_s = g_engine.duration_s;
  s.playing = !g_engine.paused;
  s.sample_rate = g_engine.sink.rate;
  s.channels = g_engine.sink.channels;
  if (g_engine.sleep_deadline != 0 && g_engine.sleep_deadline > now()) s.sleep_left_s = g_engine.sleep_deadline - now();
  std::snprintf(s.path, sizeof s.path, "%s", g_engine.current_path);
  audio_status_write(s);
}

void output_failed() {
  audio_keep_running = 0;
  audio_error_write(kAudioErrorNoOutput);
}

void sink_close() {
  Sink& s = g_engine.sink;
  if (s.wave) wave_output_close();
  if (s.raw) std::fclose(s.raw);
  s = Sink{};
}

// Lets the sound already handed over play out before the sink closes (the
// end of a book, a change of format); a stop does not wait for it.
void sink_drain() {
  if (g_engine.sink.wave && audio_keep_running) wave_output_drain(&audio_keep_running);
}

void sink_open(int rate, int channels) {
  sink_close();
  Sink& s = g_engine.sink;
  s.open = true;
  s.rate = rate;
  s.channels = channels;
  if (std::getenv("AUDIO_NULL")) {
    s.null = true;
  } else if (const char* raw = std::getenv("AUDIO_RAW")) {
    // A host path, opened as given: never through the device-path mapping.
    s.raw = std::fopen(raw, "abe");
    s.null = s.raw == nullptr;
  } else if (wave_output_open(rate, channels)) {
    s.wave = true;
  } else {
    output_failed();
  }
}

void output_write(const int16_t* pcm, uint64_t frames) {
  Sink& s = g_engine.sink;
  g_frames_out += frames;
  if (s.null) {
    if (s.rate > 0) usleep((useconds_t)(frames * 1000000.0 / s.rate * 0.02));
    return;
  }
  if (s.raw) {
    if (std::fwrite(pcm, (size_t)s.channels * 2, (size_t)frames, s.raw) != (size_t)frames) output_failed();
    return;
  }
  if (!s.wave) return;
  if (!audio_keep_running) return;
  if (!wave_output_write_while(pcm, (int)frames, &audio_keep_running)) output_failed();
}

// The stretcher's held input played out (the end of a stream or of its
// format), so the last moments are heard at every speed.
void stretch_drain(uint32_t channels) {
  if (g_engine.speed != 100 && audio_keep_running && !audio_stretch_drain(channels, g_engine.speed, output_write)) {
    audio_keep_running = 0;
  }
}

// After a read: when the stream's rate or channel count changed under it,
// the sink plays out what it holds and reopens for the new format, and the
// n frames read (already at the new rate, in *channels channels) are put in
// the new channel count. Returns true on a change.
bool format_changed(int16_t* chunk, uint64_t* n, uint32_t* channels) {
  const StreamInfo& info = audio_stream();
  uint32_t now_channels = info.channels < 2 ? 1 : 2;
  Sink& s = g_engine.sink;
  if (info.sample_rate == s.rate && now_channels == (uint32_t)s.channels) return false;
  std::fprintf(stderr, "fvaudio: now %d Hz %u ch\n", info.sample_rate, now_channels);
  // What the stretcher holds is sound of the old format: heard before the change.
  stretch_drain(*channels);
  if (now_channels != *channels) {
    int16_t* wide = chunk + kAudioChunkFrames * 2;
    audio_copy_channels(chunk, *n, *channels, wide, now_channels);
    std::memcpy(chunk, wide, (size_t)*n * now_channels * sizeof(int16_t));
    *channels = now_channels;
  }
  sink_drain();
  sink_open(info.sample_rate, (int)now_channels);
  return true;
}

// A stream that gives no more sound well before the length it has is cut
// short or damaged past what its decoder could skip: that is no end of the
// book (whose place would go and whose record would say "Read").
bool stopped_short() {
  return g_engine.stream_length_s > 0 && g_engine.position_s + kShortOfLengthS < g_engine.stream_length_s;
}

// The library's own audio kinds: a part the engine goes on to is one the
// library lists.
bool has_audio_extension(const char* name) {
  uint32_t kind = 0;
  return library_kind_of(name, &kind) && kind == kKindAudio;
}

void engine_thread(void*) {
  EngineArgs& a = g_engine.args;
  audio_engine_run(a.path, a.speed, a.start_s, a.timer_s, a.continue_next);
  audio_engine_running = 0;
}

bool wait_for_engine_end(int steps = kAudioEngineWaitSteps) {
  for (int i = 0; i < steps && audio_engine_running; i++) sleep_ms(10);
  return !audio_engine_running;
}

}  // namespace

void audio_engine_file_opened(const char* device_path, const StreamInfo& info) {
  std::snprintf(g_engine.current_path, sizeof g_engine.current_path, "%s", device_path);
  audio_resume_path(g_engine.pos_path, sizeof g_engine.pos_path, device_path);
  int channels = info.channels < 2 ? 1 : 2;
  if (!g_engine.sink.open || g_engine.sink.rate != info.sample_rate || g_engine.sink.channels != channels) {
    sink_drain();
    sink_open(info.sample_rate, channels);
  }
  // The book's one length: the decoder's own, kept for the player and the
  // library; the one counted before Play when the decoder cannot tell.
  g_engine.stream_length_s = info.duration_s;
  if (info.duration_s > 0) audio_length_keep(device_path, info.duration_s, true);
  g_engine.duration_s = info.duration_s > 0 ? info.duration_s : audio_length_kept(device_path);
  g_engine.position_s = 0;
  audio_stretch_reset();
}

uint64_t audio_engine_frames_out() { return g_frames_out; }

bool audio_next_file(const char* current, char* out, size_t capacity) {
  const char* slash = std::strrchr(current, '/');
  if (!slash) return false;
  std::string folder(current, (size_t)(slash - current));
  const char* name = slash + 1;
  char host[kMappedPathMax];
  const char* mapped = fs_map_path(folder.c_str(), host, sizeof host);
  if (!mapped) return false;
  DirHandle dir(opendir(mapped));
  if (!dir) return false;
  std::string best;
  while (const dirent* e = readdir(dir.get())) {
    const char* n = e->d_name;
    size_t length = std::strlen(n);
    if (n[0] == '.' || length >= kNameMax || std::strpbrk(n, "\t\r\n") || !has_audio_extension(n)) continue;
    // The parts' order: "2" before "10".
    if (audio_natural_compare(n, name) <= 0) continue;
    if (!best.empty() && audio_natural_compare(n, best.c_str()) >= 0) continue;
    struct stat st;
    if (fstatat(dirfd(dir.get()), n, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    best = n;
  }
  if (best.empty()) return false;
  int written = std::snprintf(out, capacity, "%s/%s", folder.c_str(), best.c_str());
  return written > 0 && (size_t)written < capacity && (size_t)written <= kAudioDevicePathMax;
}

void audio_engine_begin(int speed_percent, uint32_t timer_s) {
  Engine& e = g_engine;
  e.speed = std::clamp(speed_percent, kSpeedMin, kSpeedMax);
  e.paused = false;
  e.pending_seek_s = -1.0;
  e.seek_pending = false;
  e.sink = Sink{};
  e.sleep_deadline = timer_s > 0 ? now() + timer_s : 0;
  e.frames_read = 0;
  e.position_s = e.duration_s = e.stream_length_s = 0;
  e.current_path[0] = '\0';
  e.turned = false;
  e.last_status = -1;
  e.last_save = 0;
  e.saved_once = false;
  fs_mkdir(AUDIO_STATE_DIR, 0755);
  audio_error_clear();
  audio_cmd_clear();
  audio_stretch_window_fill();
}

bool audio_engine_open_first(const char* path) {
  if (audio_open_file(path)) return true;
  audio_error_write(kAudioErrorCannotDecode);
  return false;
}

void audio_engine_start_position(double start_s) {
  Engine& e = g_engine;
  if (start_s >= 0) {
    e.pending_seek_s = start_s;
    e.seek_pending = true;
    return;
  }
  double resume = 0;
  // A place in the last seconds is still a place: only a finished file
  // (whose resume file the end removed) starts over.
  if (audio_resume_read(e.pos_path, &resume) && resume > 0 && (e.duration_s <= 0 || resume < e.duration_s)) {
    e.pending_seek_s = resume;
    e.seek_pending = true;
    std::fprintf(stderr, "fvaudio: resume at %.1fs\n", resume);
  }
}

void audio_engine_take_command() {
  Engine& e = g_engine;
  AudioCommand c;
  if (!audio_command_take(&c)) return;
  switch (c.kind) {
    case kAudioCmdSeek:
      e.pending_seek_s = c.seconds + e.position_s;
      e.seek_pending = true;
      break;
    case kAudioCmdSeekTo:
      e.pending_seek_s = c.seconds;
      e.seek_pending = true;
      break;
    case kAudioCmdPause:
      e.paused = !e.paused;
      // A pause may be the last the engine hears before a power cut.
      if (e.paused && e.saved_once) audio_resume_save(e.pos_path, e.position_s, true);
      break;
    case kAudioCmdStop:
      audio_keep_running = 0;
      break;
    case kAudioCmdSpeed:
      if (c.value != e.speed) {
        e.speed = (int)c.value;
        audio_stretch_reset();
      }
      break;
    case kAudioCmdTimer:
      e.sleep_deadline = c.value > 0 ? now() + c.value : 0;
      break;
    default:
      break;
  }
}

void audio_engine_seek() {
  Engine& e = g_engine;
  if (!e.seek_pending) return;
  double target = e.pending_seek_s;
  if (e.duration_s > 0 && target > e.duration_s - 1) target = e.duration_s - 1;
  if (target < 0) target = 0;
  audio_decoder()->seek(target);
  e.position_s = target;
  e.frames_read = (uint64_t)audio_seconds_to_frames(target, audio_stream().sample_rate);
  e.pending_seek_s = -1.0;
  e.seek_pending = false;
  audio_stretch_reset();
  status_write();
}

bool audio_engine_sleep_due() { return g_engine.sleep_deadline != 0 && now() >= g_engine.sleep_deadline; }

AudioTurn audio_engine_file_end(bool continue_next) {
  Engine& e = g_engine;
  if (e.duration_s > 0) e.position_s = e.duration_s;
  fs_unlink(e.pos_path);
  char next[kAudioPathSize];
  if (!continue_next || !audio_next_file(e.current_path, next, sizeof next) || !audio_open_file(next)) {
    return kAudioTurnEnded;
  }
  fs_unlink(e.pos_path);
  audio_part_record(e.current_path);
  e.frames_read = 0;
  e.saved_once = false;  // the new part's place is saved with its first chunk
  status_write();
  return kAudioTurnGoOn;
}

AudioTurn audio_engine_play_chunk(int16_t* chunk, bool continue_next) {
  Engine& e = g_engine;
  uint32_t channels = (uint32_t)e.sink.channels;
  uint64_t n = audio_decoder()->read(chunk, kAudioChunkFrames, channels);
  if (n > 0 && format_changed(chunk, &n, &channels)) {
    if (!audio_keep_running) return kAudioTurnStop;
    e.frames_read = (uint64_t)audio_seconds_to_frames(e.position_s, audio_stream().sample_rate);
    audio_stretch_reset();
  }
  if (n == 0) stretch_drain(channels);
  if (n == 0 && audio_keep_running && (audio_stream_has_failed() || stopped_short())) {
    // The rest of the file cannot be decoded: the place reached is kept
    // (saved as at a stop), the book's record stays where listening left it,
    // and the player says why it stopped.
    std::fprintf(stderr, "fvaudio: stopped at %.1fs of %.1fs\n", e.position_s, e.duration_s);
    audio_error_write(kAudioErrorCannotDecode);
    return kAudioTurnStop;
  }
  if (n == 0) return audio_keep_running ? audio_engine_file_end(continue_next) : kAudioTurnStop;
  e.frames_read += n;
  e.position_s = (double)e.frames_read / audio_stream().sample_rate;
  if (e.speed == 100) {
    output_write(chunk, n);
  } else if (!audio_stretch_feed(chunk, n, channels, e.speed, output_write)) {
    audio_keep_running = 0;  // the stretch buffer cannot grow: stop with a saved place
  }
  if (now() != e.last_status) {
    e.last_status = now();
    status_write();
  }
  if (!e.saved_once || now() - e.last_save >= kResumeSaveSeconds) {
    e.saved_once = true;
    e.last_save = now();
    audio_resume_save(e.pos_path, e.position_s, false);
  }
  return kAudioTurnGoOn;
}

AudioTurn audio_engine_turn(int16_t* chunk, bool continue_next) {
  audio_engine_take_command();
  g_engine.turned = true;
  audio_engine_seek();
  if (audio_engine_sleep_due()) return kAudioTurnStop;
  if (g_engine.paused) {
    status_write();
    sleep_ms(kPausedTurnMs);
    return kAudioTurnGoOn;
  }
  return audio_engine_play_chunk(chunk, continue_next);
}

void audio_engine_finish(bool ended) {
  Engine& e = g_engine;
  // A stop keeps the place reached.
  if (!ended && e.turned && audio_decoder()) audio_resume_save(e.pos_path, e.position_s, true);
  // An engine that never turned (no sound output, or stopped at once)
  // played nothing: a status of its own would show the file at 0:00 and
  // move the library's record there.
  e.paused = true;
  e.sleep_deadline = 0;
  if (e.turned) status_write();
  if (ended) sink_drain();
  sink_close();
  audio_close_file();
  audio_chapters_free();
  audio_comment_chapters_reset();
  audio_stretch_release();
}

int audio_engine_run(const char* path, int speed_percent, double start_s, uint32_t timer_s, bool continue_next) {
  audio_engine_begin(speed_percent, timer_s);
  if (!audio_engine_open_first(path)) return 0;
  audio_engine_start_position(start_s);
  // Room for a second chunk: a change of channel count converts into it.
  std::unique_ptr<int16_t[]> chunk(new (std::nothrow) int16_t[kAudioChunkFrames * 4]);
  AudioTurn turn = kAudioTurnStop;
  while (chunk && audio_keep_running) {
    turn = audio_engine_turn(chunk.get(), continue_next);
    if (turn != kAudioTurnGoOn) break;
  }
  audio_engine_finish(turn == kAudioTurnEnded);
  return 1;
}

bool audio_engine_start(const char* path, int speed_percent, double start_s, uint32_t timer_s, bool continue_next) {
  audio_keep_running = 0;
  if (!wait_for_engine_end()) return false;
  EngineArgs& a = g_engine.args;
  std::snprintf(a.path, sizeof a.path, "%s", path ? path : "");
  a.speed = speed_percent;
  a.start_s = std::isfinite(start_s) ? start_s : -1.0;
  a.timer_s = timer_s;
  a.continue_next = continue_next;
  audio_status_clear();
  audio_keep_running = 1;
  audio_engine_running = 1;
  if (!thread_start(engine_thread, nullptr)) {
    audio_engine_running = 0;
    return false;
  }
  return true;
}

void audio_engine_stop() {
  audio_keep_running = 0;
  wait_for_engine_end();
}

bool audio_engine_stop_within(int max_ms) {
  audio_keep_running = 0;
  return wait_for_engine_end((max_ms + 9) / 10);
}
