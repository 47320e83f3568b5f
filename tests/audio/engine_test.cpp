// The audio engine and its file protocol: commands, status, resume files,
// the next file of a folder, the sleep deadline, the sinks and the ways the
// engine stops. The null sink runs at 50 times real time.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/engine.h"
#include "audio/protocol.h"
#include "audio/stretch.h"
#include "audio_fixture.h"
#include "book/audiobook_folders.h"
#include "support/own_child.h"
#include "support/read_file.h"
#include "support/run_command.h"

namespace {

class AudioEngine : public AudioEngineTest {
 protected:
  // A mono 8 kHz sine of the given length in the documents folder, as a device path.
  std::string make_tone(const std::string& name, int seconds) {
    std::string host = data_.host("/mnt/us/documents/" + name);
    std::string out;
    EXPECT_EQ(run_command("sox -n -r 8000 -b 16 -c 1 '" + host + "' synth " + std::to_string(seconds) + " sine 440", &out), 0)
        << out;
    return "/mnt/us/documents/" + name;
  }
  std::string status() { return data_.read(kAudioStatusPath); }
  double status_position() { return std::atof(status().c_str()); }
  bool status_says(const std::string& head) { return status().rfind(head, 0) == 0; }
  std::string pos_file(const std::string& device_path) {
    char path[512];
    audio_resume_path(path, sizeof path, device_path.c_str());
    return path;
  }
};

}  // namespace

TEST(AudioProtocol, CommandLines) {
  struct Case {
    const char* line;
    AudioCommandKind kind;
    double seconds;
    long value;
  } cases[] = {
      {"seek:-30", kAudioCmdSeek, -30, 0},
      {"seek:+30", kAudioCmdSeek, 30, 0},
      {"seekto:12.5", kAudioCmdSeekTo, 12.5, 0},
      {"pause", kAudioCmdPause, 0, 0},
      {"pausex", kAudioCmdPause, 0, 0},
      {"stop", kAudioCmdStop, 0, 0},
      {"stopnow", kAudioCmdStop, 0, 0},
      {"speed:125", kAudioCmdSpeed, 0, 125},
      {"speed:50", kAudioCmdSpeed, 0, 50},
      {"speed:300", kAudioCmdSpeed, 0, 300},
      {"speed:40", kAudioCmdNone, 0, 0},
      {"speed:301", kAudioCmdNone, 0, 0},
      {"speed:99999999999999999999", kAudioCmdNone, 0, 0},
      {"timer:900", kAudioCmdTimer, 0, 900},
      {"timer:0", kAudioCmdTimer, 0, 0},
      {"timer:-5", kAudioCmdTimer, 0, -5},
      {"timer:99999999999999999999", kAudioCmdNone, 0, 0},
      {"seek:nan", kAudioCmdNone, 0, 0},
      {"seekto:inf", kAudioCmdNone, 0, 0},
      {"seek:", kAudioCmdNone, 0, 0},
      {"Pause", kAudioCmdNone, 0, 0},
      {"", kAudioCmdNone, 0, 0},
  };
  for (const Case& c : cases) {
    AudioCommand got = audio_command_parse(c.line);
    EXPECT_EQ(got.kind, c.kind) << c.line;
    if (got.kind == kAudioCmdSeek || got.kind == kAudioCmdSeekTo) {
      EXPECT_DOUBLE_EQ(got.seconds, c.seconds) << c.line;
    }
    if (got.kind == kAudioCmdSpeed || got.kind == kAudioCmdTimer) {
      EXPECT_EQ(got.value, c.value) << c.line;
    }
  }
  // Only the first 63 characters count.
  std::string long_line = "seekto:" + std::string(55, '0') + "12";
  EXPECT_DOUBLE_EQ(audio_command_parse(long_line.c_str()).seconds, 1.0);
}

TEST(AudioProtocol, ResumeFileNames) {
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {
      {"/mnt/us/documents/\xC3\xA4.mp3", "/mnt/us/fv/state/audio-7ac98a0f.pos"},
      {"", "/mnt/us/fv/state/audio-1505.pos"},
  };
  for (const Case& c : cases) {
    char path[512];
    audio_resume_path(path, sizeof path, c.path);
    EXPECT_STREQ(path, c.name);
  }
  struct Value {
    const char* text;
    bool ok;
    double value;
  } values[] = {{"12.5\n", true, 12.5}, {" 3", true, 3}, {"nan\n", false, 0}, {"inf", false, 0}, {"x", false, 0}, {"", false, 0}};
  for (const Value& v : values) {
    double got = -1;
    EXPECT_EQ(audio_resume_parse(v.text, &got), v.ok) << v.text;
    if (v.ok) {
      EXPECT_DOUBLE_EQ(got, v.value) << v.text;
    }
  }
}

TEST_F(AudioEngine, CommandFileAndStatusFreshness) {
  // A newer command replaces an unread one; the file is gone once taken.
  audio_cmd_send("seekto:5");
  audio_cmd_send("seekto:7");
  AudioCommand c;
  ASSERT_TRUE(audio_command_take(&c));
  EXPECT_EQ(c.kind, kAudioCmdSeekTo);
  EXPECT_DOUBLE_EQ(c.seconds, 7);
  EXPECT_FALSE(audio_command_take(&c));
  EXPECT_FALSE(data_.exists(kAudioCmdPath));
  // The status is trusted while fresh and only with a non-zero third field.
  EXPECT_FALSE(audio_is_playing());
  struct Case {
    const char* text;
    bool playing;
  } cases[] = {{"1.0 20.0 1 8000 1 0\n/x\n", true}, {"1.0 20.0 0 8000 1 0\n/x\n", false}, {"1.0 20.0\n", false}, {"junk", false}};
  for (const Case& s : cases) {
    data_.write(kAudioStatusPath, s.text);
    EXPECT_EQ(audio_is_playing(), s.playing) << s.text;
  }
  data_.write(kAudioStatusPath, "1.0 20.0 1 8000 1 0\n/x\n");
  struct utimbuf old;
  old.actime = old.modtime = time(nullptr) - 6;
  utime(data_.host(kAudioStatusPath).c_str(), &old);
  EXPECT_FALSE(audio_is_playing());
}

TEST_F(AudioEngine, NextFileOfAFolder) {
  std::filesystem::create_directories(data_.host("/mnt/us/documents/book/bz.mp3"));
  std::filesystem::create_directories(data_.host("/mnt/us/documents/book"));
  for (const char* name : {"a.mp3", "b.mp3", "c.MP3", ".d.mp3", "e.txt", "f\tg.mp3", "h.mp4", "i.fb2.zip"}) {
    data_.write("/mnt/us/documents/book/" + std::string(name), "x");
  }
  struct Case {
    const char* current;
    const char* next;
  } cases[] = {
      {"/mnt/us/documents/book/a.mp3", "/mnt/us/documents/book/b.mp3"},
      {"/mnt/us/documents/book/b.mp3", "/mnt/us/documents/book/c.MP3"},  // "bz.mp3" is a folder
      {"/mnt/us/documents/book/c.MP3", "/mnt/us/documents/book/h.mp4"},  // e.txt and a name with a tab are none
      {"/mnt/us/documents/book/h.mp4", nullptr},  // a zipped FB2 is a book, not a part
      {"/mnt/us/documents/book/0.mp3", "/mnt/us/documents/book/a.mp3"},
      {"nofolder.mp3", nullptr},
  };
  for (const Case& c : cases) {
    char next[4096];
    bool found = audio_next_file(c.current, next, sizeof next);
    if (c.next) {
      EXPECT_TRUE(found) << c.current;
      EXPECT_STREQ(next, c.next) << c.current;
    } else {
      EXPECT_FALSE(found) << c.current << " -> " << next;
    }
  }
}

// Parts go in the natural order of their names: runs of digits by value,
// then bytes; zero-padded names keep their order.
TEST(AudioParts, NaturalOrder) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"2.mp3", "10.mp3", -1},       {"1.mp3", "2.mp3", -1},         {"01.mp3", "02.mp3", -1},
      {"02.mp3", "10.mp3", -1},      {"9.mp3", "010.mp3", -1},       {"01.mp3", "1.mp3", -1},  // equal values: bytes
      {"Part 2 - x.mp3", "Part 10 - a.mp3", -1}, {"a2b3.mp3", "a2b12.mp3", -1}, {"1.mp3", "1.mp3x.mp3", -1},
      {"b.mp3", "a.mp3", 1},         {"Ch 1.mp3", "Ch 1.mp3", 0},    {"x99999999999999999999.mp3", "x100000000000000000000.mp3", -1},
      {"\xC3\xA9.mp3", "e.mp3", 1},
  };
  for (const Case& c : cases) {
    int got = audio_natural_compare(c.a, c.b);
    EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.a << " vs " << c.b;
    int back = audio_natural_compare(c.b, c.a);
    EXPECT_EQ((back > 0) - (back < 0), -c.sign) << c.b << " vs " << c.a;
  }
}

TEST_F(AudioEngine, NextPartInNaturalOrder) {
  std::filesystem::create_directories(data_.host("/mnt/us/documents/nums"));
  for (const char* name : {"1.mp3", "2.mp3", "10.mp3", "01.mp3"}) data_.write("/mnt/us/documents/nums/" + std::string(name), "x");
  struct Case {
    const char* current;
    const char* next;
  } cases[] = {
      {"01.mp3", "1.mp3"}, {"1.mp3", "2.mp3"}, {"2.mp3", "10.mp3"}, {"10.mp3", nullptr},
  };
  for (const Case& c : cases) {
    char next[4096];
    std::string current = "/mnt/us/documents/nums/" + std::string(c.current);
    bool found = audio_next_file(current.c_str(), next, sizeof next);
    EXPECT_EQ(found, c.next != nullptr) << c.current << " -> " << next;
    if (found && c.next) EXPECT_EQ(next, "/mnt/us/documents/nums/" + std::string(c.next));
  }
}

// The run's steps on the test's own thread, one turn at a time: the
// resume position is where the first turn plays from, a pause turn writes
// the status without playing, and a file played to its end drops its place.
TEST_F(AudioEngine, RunStepsTurnByTurn) {
  std::string file = make_tone("steps.wav", 3);
  audio_resume_save(pos_file(file).c_str(), 1.0, false);
  audio_keep_running = 1;
  audio_engine_begin(100, 0);
  ASSERT_TRUE(audio_engine_open_first(file.c_str()));
  audio_engine_start_position(-1);
  std::vector<int16_t> chunk(kAudioChunkFrames * 4);
  ASSERT_EQ(audio_engine_turn(chunk.data(), false), kAudioTurnGoOn);
  EXPECT_TRUE(status_says("1.5 3.0 1 8000 1 0\n")) << status();  // 1 s, then 4096 frames at 8 kHz
  audio_cmd_send("pause");
  ASSERT_EQ(audio_engine_turn(chunk.data(), false), kAudioTurnGoOn);
  EXPECT_TRUE(status_says("1.5 3.0 0 ")) << status();
  audio_cmd_send("pause");
  AudioTurn turn = kAudioTurnGoOn;
  for (int i = 0; i < 10 && turn == kAudioTurnGoOn; i++) turn = audio_engine_turn(chunk.data(), false);
  EXPECT_EQ(turn, kAudioTurnEnded);
  audio_engine_finish(true);
  EXPECT_EQ(status(), "3.0 3.0 0 8000 1 0\n" + file + "\n");
  EXPECT_FALSE(data_.exists(pos_file(file)));
  // A stop before the first turn keeps the old place and writes no status.
  audio_resume_save(pos_file(file).c_str(), 2.0, false);
  std::filesystem::remove(data_.host(kAudioStatusPath));
  audio_engine_begin(100, 0);
  ASSERT_TRUE(audio_engine_open_first(file.c_str()));
  audio_engine_finish(false);
  EXPECT_EQ(data_.read(pos_file(file)), "2.0\n");
  EXPECT_FALSE(data_.exists(kAudioStatusPath));
}

// A pause commits the place at once; paused a second before the end, Play
// (a new start at the resume position) goes on from there rather than
// replaying the file.
TEST_F(AudioEngine, PauseNearTheEndResumesThere) {
  // Its engine thread runs between assertions and standard error is captured.
  if (test_runs_in_own_child()) return;
  std::string file = make_tone("long.wav", 300);
  ASSERT_TRUE(audio_engine_start(file.c_str(), 100, 10.0, 0, false));
  ASSERT_TRUE(wait_until([&] { return status_position() > 12.0; }));
  audio_cmd_send("pause");
  ASSERT_TRUE(wait_until([&] { return status().find(" 0 8000 1 ") != std::string::npos; }));
  double paused = status_position();
  char text[32];
  std::snprintf(text, sizeof text, "%.1f\n", paused);
  EXPECT_EQ(data_.read(pos_file(file)), text);
  audio_cmd_send("seekto:299");
  ASSERT_TRUE(wait_until([&] { return status_says("299.0 300.0 0 ") && !data_.exists(kAudioCmdPath); })) << status();
  testing::internal::CaptureStderr();
  ASSERT_TRUE(audio_engine_start(file.c_str(), 100, -1, 0, false));
  ASSERT_TRUE(wait_until([&] { return !audio_engine_running; }));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("fvaudio: resume at 299.0s\n"), std::string::npos) << err;
  EXPECT_EQ(status(), "300.0 300.0 0 8000 1 0\n" + file + "\n");
}

// At speed 100 the raw sink receives the decoder's samples byte for byte,
// one file after the other with continue_next; a finished file's resume
// file is deleted and the last status reads playing 0 at the end.
TEST_F(AudioEngine, RawSinkGetsTheDecodedSamples) {
  unsetenv("AUDIO_NULL");
  std::string raw = data_.root() + "/out.raw";
  setenv("AUDIO_RAW", raw.c_str(), 1);
  std::filesystem::create_directories(data_.host("/mnt/us/documents/two"));
  std::filesystem::copy_file(kAudioDir + "chapters.flac", data_.host("/mnt/us/documents/two/1.flac"));
  std::filesystem::copy_file(kAudioDir + "s24.wav", data_.host("/mnt/us/documents/two/2.wav"));
  data_.write(pos_file("/mnt/us/documents/two/2.wav"), "0.2\n");
  audio_keep_running = 1;
  EXPECT_EQ(audio_engine_run("/mnt/us/documents/two/1.flac", 100, -1, 0, true), 1);
  std::string want;
  for (const std::string& f : {kAudioDir + "chapters.flac", kAudioDir + "s24.wav"}) {
    ASSERT_TRUE(audio_open_file(f.c_str()));
    std::vector<int16_t> pcm = read_to_end(2);
    want.append(reinterpret_cast<const char*>(pcm.data()), pcm.size() * 2);
  }
  audio_close_file();
  std::string got = read_file(raw);
  EXPECT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want);
  EXPECT_EQ(status(), "0.3 0.3 0 44100 2 0\n/mnt/us/documents/two/2.wav\n");
  EXPECT_FALSE(data_.exists(pos_file("/mnt/us/documents/two/1.flac")));
  EXPECT_FALSE(data_.exists(pos_file("/mnt/us/documents/two/2.wav")));  // the next file starts at 0
  EXPECT_FALSE(audio_is_playing());
}

TEST_F(AudioEngine, ResumeValues) {
  std::string file = make_tone("twenty.wav", 20);
  struct Case {
    const char* saved;  // nullptr: no file
    const char* line;   // expected on standard error, or nullptr
  } cases[] = {
      {nullptr, nullptr},           {"0.0\n", nullptr},           {"10.0\n", "fvaudio: resume at 10.0s\n"},
      // A place in the last 2 s is kept (a pause there resumes there); the
      // length itself and beyond start over.
      {"17.9\n", "fvaudio: resume at 17.9s\n"}, {"18.5\n", "fvaudio: resume at 18.5s\n"},
      {"19.9\n", "fvaudio: resume at 19.9s\n"}, {"20.0\n", nullptr}, {"25\n", nullptr},
      {"nan\n", nullptr},           {"junk\n", nullptr},
  };
  for (const Case& c : cases) {
    if (c.saved) {
      data_.write(pos_file(file), c.saved);
    } else {
      std::filesystem::remove(data_.host(pos_file(file)));
    }
    audio_keep_running = 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(audio_engine_run(file.c_str(), 100, -1, 0, false), 1);
    std::string err = testing::internal::GetCapturedStderr();
    if (c.line) {
      EXPECT_NE(err.find(c.line), std::string::npos) << err;
    } else {
      EXPECT_EQ(err.find("resume at"), std::string::npos) << (c.saved ? c.saved : "none") << err;
    }
    // Played to the end: the resume file is gone, the status says ended.
    EXPECT_FALSE(data_.exists(pos_file(file)));
    EXPECT_EQ(status(), "20.0 20.0 0 8000 1 0\n" + file + "\n");
  }
}

TEST_F(AudioEngine, CommandsWhileRunning) {
  // Its engine thread runs between assertions and standard error is captured.
  if (test_runs_in_own_child()) return;
  std::string file = make_tone("long.wav", 40);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(audio_engine_start(file.c_str(), 100, 10.0, 0, false));
  // The engine drops a command left before it started: pause once it runs.
  ASSERT_TRUE(wait_until([&] { return data_.exists(kAudioStatusPath); }));
  audio_cmd_send("pause");
  ASSERT_TRUE(wait_until([&] { return status().find(" 0 8000 1 ") != std::string::npos; }));
  EXPECT_GE(status_position(), 10.0);
  EXPECT_LT(status_position(), 39.0);
  struct Step {
    const char* command;
    const char* status;
  } steps[] = {
      {"seek:-30", "0.0 40.0 0 8000 1 0\n"},   {"seek:+30", "30.0 40.0 0 8000 1 0\n"},
      {"seekto:39.5", "39.0 40.0 0 8000 1 0\n"}, {"seekto:-4", "0.0 40.0 0 8000 1 0\n"},
      {"seekto:20", "20.0 40.0 0 8000 1 0\n"},  {"timer:-5", "20.0 40.0 0 8000 1 0\n"},
  };
  for (const Step& s : steps) {
    audio_cmd_send(s.command);
    EXPECT_TRUE(wait_until([&] { return status_says(s.status) && !data_.exists(kAudioCmdPath); })) << s.command << ": "
                                                                                                   << status();
  }
  audio_cmd_send("timer:100");
  ASSERT_TRUE(wait_until([&] { return status().find(" 0 8000 1 100\n") != std::string::npos ||
                                      status().find(" 0 8000 1 99\n") != std::string::npos; }))
      << status();
  audio_cmd_send("timer:0");
  ASSERT_TRUE(wait_until([&] { return status_says("20.0 40.0 0 8000 1 0\n"); })) << status();
  EXPECT_FALSE(audio_is_playing());
  audio_cmd_send("stop");
  ASSERT_TRUE(wait_until([&] { return !audio_engine_running; }));
  EXPECT_EQ(data_.read(pos_file(file)), "20.0\n");
  EXPECT_TRUE(status_says("20.0 40.0 0 8000 1 0\n"));
  // The next start resumes there.
  ASSERT_TRUE(audio_engine_start(file.c_str(), 100, -1, 0, false));
  ASSERT_TRUE(wait_until([&] { return !audio_engine_running; }));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("fvaudio: resume at 20.0s\n"), std::string::npos) << err;
  EXPECT_FALSE(data_.exists(pos_file(file)));  // played to the end
}

// The deadline, an output failure, a failed stretch buffer and a new start
// all stop the engine with its place saved; a file that cannot be decoded
// touches neither status nor resume file.
TEST_F(AudioEngine, StopsKeepThePlace) {
  std::string file = make_tone("long.wav", 200);
  // Sleep deadline. It counts in whole wall-clock seconds, so a 1 s timer
  // set just before a second ticks over would end before the first chunk.
  ASSERT_TRUE(audio_engine_start(file.c_str(), 100, 0, 2, false));
  ASSERT_TRUE(wait_until([&] { return !audio_engine_running; }, 4000));
  double saved = std::atof(data_.read(pos_file(file)).c_str());
  EXPECT_GT(saved, 0.0);
  EXPECT_LT(saved, 150.0);
  EXPECT_TRUE(status_says(data_.read(pos_file(file)).substr(0, data_.read(pos_file(file)).size() - 1) + " 200.0 0 8000 1 0\n"))
      << status();
  // Output failure: a raw file that cannot take the samples.
  unsetenv("AUDIO_NULL");
  setenv("AUDIO_RAW", "/dev/full", 1);
  std::filesystem::remove(data_.host(pos_file(file)));
  EXPECT_EQ(audio_engine_run(file.c_str(), 100, 3.0, 0, false), 1);
  EXPECT_EQ(data_.read(kAudioErrPath), "no-output\n");
  EXPECT_EQ(data_.read(pos_file(file)), "3.5\n");
  unsetenv("AUDIO_RAW");
  setenv("AUDIO_NULL", "1", 1);
  // The stretch buffer cannot grow.
  audio_stretch_fail_next_growth();
  audio_keep_running = 1;
  EXPECT_EQ(audio_engine_run(file.c_str(), 150, 7.0, 0, false), 1);
  EXPECT_EQ(data_.read(pos_file(file)), "7.5\n");
  EXPECT_FALSE(data_.exists(kAudioErrPath));
  // A start while an engine runs stops it first, with its place saved.
  std::string other = make_tone("other.wav", 200);
  ASSERT_TRUE(audio_engine_start(file.c_str(), 100, 50.0, 0, false));
  ASSERT_TRUE(wait_until([&] { return status_position() > 50.0; }));
  ASSERT_TRUE(audio_engine_start(other.c_str(), 100, 0, 0, false));
  double first = std::atof(data_.read(pos_file(file)).c_str());
  EXPECT_GT(first, 50.0);
  ASSERT_TRUE(wait_until([&] { return status().find(other) != std::string::npos; }));
  audio_engine_stop();
  EXPECT_FALSE(audio_engine_running);
  // Cannot decode: "cannot-decode", no status, the resume file as it was.
  data_.write(pos_file("/mnt/us/documents/bad.mp3"), "12.0\n");
  data_.write("/mnt/us/documents/bad.mp3", "not audio");
  ASSERT_TRUE(audio_engine_start("/mnt/us/documents/bad.mp3", 100, -1, 0, false));
  ASSERT_TRUE(wait_until([&] { return !audio_engine_running; }));
  EXPECT_EQ(data_.read(kAudioErrPath), "cannot-decode\n");
  EXPECT_FALSE(data_.exists(kAudioStatusPath));
  EXPECT_EQ(data_.read(pos_file("/mnt/us/documents/bad.mp3")), "12.0\n");
}

// A stream that changes rate midway plays both parts through fvaudio-tool:
// the raw sink takes every frame the decoder gives, the output reopened at
// the new rate; ten damaged bytes are passed over; both end as an end (no
// error, no resume file). A WAV header without samples cannot be played.
TEST_F(AudioEngine, DamagedAndChangingStreamsPlayToTheirEnd) {
  std::string raw = data_.root() + "/tool.raw";
  std::string env = "env -u AUDIO_NULL VINK_DATA='" + data_.root() + "' AUDIO_RAW='" + raw + "' ";
  for (const char* file : {"rate-change.mp3", "damaged.mp3"}) {
    std::filesystem::remove(raw);
    std::string device = std::string("/mnt/us/documents/") + file;
    std::filesystem::copy_file(kAudioDir + file, data_.host(device));
    std::string out;
    ASSERT_EQ(run_command(env + FVAUDIO_TOOL " play " + device, &out), 0) << out;
    ASSERT_TRUE(audio_open_file((kAudioDir + file).c_str()));
    size_t bytes = 0;
    int16_t pcm[4096 * 2];
    // Frames after a change come in the new channel count.
    while (uint64_t n = audio_decoder()->read(pcm, 4096, 2)) bytes += n * audio_stream().channels * 2;
    audio_close_file();
    EXPECT_GT(bytes, 3 * 22050u * 2) << file;
    EXPECT_EQ(read_file(raw).size(), bytes) << file;
    EXPECT_FALSE(data_.exists(kAudioErrPath)) << file << ": " << data_.read(kAudioErrPath);
    EXPECT_FALSE(data_.exists(pos_file(device))) << file;
    if (std::string(file) == "rate-change.mp3") {
      EXPECT_NE(out.find("fvaudio: now 22050 Hz 2 ch"), std::string::npos) << out;
      EXPECT_NE(status().find(" 0 22050 2 0\n"), std::string::npos) << status();
    }
  }
  std::filesystem::copy_file(kAudioDir + "no-samples.wav", data_.host("/mnt/us/documents/no-samples.wav"));
  std::string out;
  EXPECT_EQ(run_command(env + FVAUDIO_TOOL " play /mnt/us/documents/no-samples.wav", &out), 1) << out;
  EXPECT_EQ(data_.read(kAudioErrPath), "cannot-decode\n");
}

// A file that stops decoding before its end (here cut short while it plays)
// is no end: "cannot-decode" for the player, and the place reached is kept.
TEST_F(AudioEngine, AFileThatCannotGoOnKeepsItsPlace) {
  std::string device = "/mnt/us/documents/long.mp3";
  std::string host = data_.host(device);
  std::string out;
  std::string make = "ffmpeg -v error -f lavfi -i 'sine=frequency=440:sample_rate=8000:duration=120' -c:a libmp3lame";
  ASSERT_EQ(run_command(make + " -b:a 8k '" + host + "'", &out), 0) << out;
  ASSERT_TRUE(audio_engine_start(device.c_str(), 100, 0, 0, false));
  ASSERT_TRUE(wait_until([&] { return status_position() > 1.0; }));
  ASSERT_EQ(truncate(host.c_str(), std::filesystem::file_size(host) / 2), 0);
  ASSERT_TRUE(wait_until([&] { return !audio_engine_running; }));
  EXPECT_EQ(data_.read(kAudioErrPath), "cannot-decode\n");
  double saved = std::atof(data_.read(pos_file(device)).c_str());
  EXPECT_GT(saved, 30.0);
  EXPECT_LT(saved, 100.0);
  EXPECT_NEAR(status_position(), saved, 0.1) << status();
}

// A stream that gives no more sound well before the length it has is a
// failure, never an end: "cannot-decode", the status and the resume file at
// the place where sound stopped. A FLAC cut to a third (its header still
// says 40 s) has nothing further to play; an Ogg Vorbis whose middle third
// is junk either plays on past the damage to its end, or stops the same way.
TEST_F(AudioEngine, AStreamEndingShortOfItsLengthIsNoEnd) {
  unsetenv("AUDIO_NULL");
  std::string raw = data_.root() + "/out.raw";
  setenv("AUDIO_RAW", raw.c_str(), 1);
  struct Case {
    const char* name;
    const char* make;  // writes '%s' (sox or ffmpeg)
    bool cut;          // cut to its first third, else its middle third overwritten
  } cases[] = {
      {"cut.flac", "sox -n -r 8000 -b 16 -c 1 '%s' synth 40 sine 440", true},
      {"damaged.ogg",
       "ffmpeg -v error -f lavfi -i 'sine=frequency=440:sample_rate=8000:duration=40' -c:a libvorbis -q:a 0 '%s'", false},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(raw);
    std::string device = std::string("/mnt/us/documents/") + c.name, host = data_.host(device);
    char command[1024];
    std::snprintf(command, sizeof command, c.make, host.c_str());
    std::string out;
    ASSERT_EQ(run_command(command, &out), 0) << out;
    uint64_t size = std::filesystem::file_size(host);
    if (c.cut) {
      ASSERT_EQ(truncate(host.c_str(), (off_t)(size / 3)), 0);
    } else {
      std::fstream f(host, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp((std::streamoff)(size / 3));
      uint32_t x = 12345;
      for (uint64_t i = size / 3; i < 2 * size / 3; i++) {
        x = x * 1103515245 + 12345;
        f.put((char)(x >> 16));
      }
    }
    audio_keep_running = 1;
    EXPECT_EQ(audio_engine_run(device.c_str(), 100, -1, 0, false), 1) << c.name;
    double heard = (double)read_file(raw).size() / 2 / 8000;
    PlayerStatus s;
    audio_status_read(&s);
    EXPECT_NEAR(s.duration_s, 40.0, 0.1) << c.name;
    if (c.cut) {
      ASSERT_LT(heard, 20.0) << c.name;
    }
    if (heard + 1 < s.duration_s) {
      EXPECT_EQ(data_.read(kAudioErrPath), "cannot-decode\n") << c.name << " heard " << heard;
      EXPECT_NEAR(s.position_s, heard, 0.1) << c.name;
      EXPECT_NEAR(std::atof(data_.read(pos_file(device)).c_str()), heard, 0.1) << c.name;
    } else {
      EXPECT_FALSE(data_.exists(kAudioErrPath)) << c.name;
      EXPECT_FALSE(data_.exists(pos_file(device))) << c.name;
      EXPECT_NEAR(heard, s.duration_s, 0.1) << c.name;
    }
  }
}

// At every speed the whole file is heard: the stretcher's held input plays
// out at the end, so the output lasts the file's length at the speed.
TEST_F(AudioEngine, TheEndIsHeardAtEverySpeed) {
  std::string file = make_tone("three.wav", 3);
  unsetenv("AUDIO_NULL");
  std::string raw = data_.root() + "/out.raw";
  setenv("AUDIO_RAW", raw.c_str(), 1);
  for (int speed : {50, 150, 300}) {
    std::filesystem::remove(raw);
    audio_keep_running = 1;
    EXPECT_EQ(audio_engine_run(file.c_str(), speed, 0, 0, false), 1);
    std::string pcm = read_file(raw);
    double frames = (double)pcm.size() / 2;
    EXPECT_NEAR(frames, 24000.0 * 100 / speed, 8000 * 0.003) << speed;  // within 3 ms
    // The tone sounds to the last frames.
    size_t loud = 0;
    for (size_t i = pcm.size() - 2 * 80; i < pcm.size(); i += 2) {
      int16_t v;
      std::memcpy(&v, pcm.data() + i, 2);
      loud += std::abs(v) > 1000;
    }
    EXPECT_GT(loud, 40u) << speed << ": the last 10 ms are silent";
  }
  // A stream whose rate changes midway: what the stretcher holds at the
  // change is heard at the old rate, so each part lasts its length at the speed.
  std::string changing = "/mnt/us/documents/rate-change.mp3";
  std::filesystem::copy_file(kAudioDir + "rate-change.mp3", data_.host(changing));
  size_t bytes[2];
  for (int k = 0; k < 2; k++) {
    std::filesystem::remove(raw);
    audio_keep_running = 1;
    EXPECT_EQ(audio_engine_run(changing.c_str(), k == 0 ? 100 : 150, 0, 0, false), 1);
    bytes[k] = read_file(raw).size();
  }
  EXPECT_NEAR((double)bytes[1], bytes[0] / 1.5, 4 * 8.0);
}

// At the end of a book the sound still queued for the device plays out
// before it closes. SDL's disk driver stands for the sound card: it takes
// samples at the device's pace and writes them to a file, so what was
// cleared from the queue instead of played is missing there.
TEST_F(AudioEngine, TheLastSoundPlaysOutBeforeTheOutputCloses) {
  // SDL keeps the first sound driver a process starts (the tests' silent one
  // once any test has played): the disk driver needs a process of its own.
  if (test_runs_in_own_child()) return;
  std::string file = make_tone("one.wav", 1);
  std::string disk = data_.root() + "/device.raw";
  unsetenv("AUDIO_NULL");
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", disk.c_str(), 1);
  audio_keep_running = 1;
  EXPECT_EQ(audio_engine_run(file.c_str(), 100, 0, 0, false), 1);
  unsetenv("SDL_DISKAUDIOFILE");
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  std::string played = read_file(disk);
  size_t sounding = 0;
  for (size_t i = 0; i + 1 < played.size(); i += 2) {
    int16_t v;
    std::memcpy(&v, played.data() + i, 2);
    sounding += v != 0;
  }
  EXPECT_FALSE(data_.exists(kAudioErrPath)) << data_.read(kAudioErrPath);
  EXPECT_GE(sounding, 7900u) << "of 8000 samples";
}

// The same through fvaudio-tool, as shell tests and benchmarks use it.
TEST_F(AudioEngine, ToolPlaysAndSends) {
  std::filesystem::create_directories(data_.host("/mnt/us/documents/two"));
  std::filesystem::copy_file(kAudioDir + "s24.flac", data_.host("/mnt/us/documents/two/a.flac"));
  std::filesystem::copy_file(kAudioDir + "chapters.flac", data_.host("/mnt/us/documents/two/b.flac"));
  std::string raw = data_.root() + "/tool.raw";
  std::string env = "env -u AUDIO_NULL VINK_DATA='" + data_.root() + "' AUDIO_RAW='" + raw + "' ";
  std::string out;
  ASSERT_EQ(run_command(env + FVAUDIO_TOOL " play /mnt/us/documents/two/a.flac --next", &out), 0) << out;
  std::string want;
  for (const char* f : {"s24.flac", "chapters.flac"}) {
    ASSERT_TRUE(audio_open_file((kAudioDir + f).c_str()));
    std::vector<int16_t> pcm = read_to_end(2);
    want.append(reinterpret_cast<const char*>(pcm.data()), pcm.size() * 2);
  }
  audio_close_file();
  EXPECT_TRUE(read_file(raw) == want);
  EXPECT_EQ(status(), "2.0 2.0 0 44100 2 0\n/mnt/us/documents/two/b.flac\n");
  // A file that cannot be decoded fails the run.
  data_.write("/mnt/us/documents/bad.mp3", "not audio");
  EXPECT_EQ(run_command(env + FVAUDIO_TOOL " play /mnt/us/documents/bad.mp3", &out), 1) << out;
  EXPECT_EQ(data_.read(kAudioErrPath), "cannot-decode\n");
  ASSERT_EQ(run_command(env + FVAUDIO_TOOL " send 'seekto:12'", &out), 0) << out;
  EXPECT_EQ(data_.read(kAudioCmdPath), "seekto:12\n");
  // SIGINT stops a run with its place saved. The signal goes out once the
  // first chunk has played (its resume file exists): a fixed pause could
  // end before a busy machine has started the tool, and a background job
  // ignores SIGINT until the tool installs its handler, so the run would
  // play to the end and delete the resume file.
  std::string file = make_tone("long.wav", 300);
  std::string pos_host = data_.host(pos_file(file));
  ASSERT_EQ(run_command("(" + env + "AUDIO_NULL=1 " FVAUDIO_TOOL " play " + file +
                            " --start 100 & pid=$!; i=0; while [ ! -s '" + pos_host +
                            "' ] && [ $i -lt 6000 ]; do sleep 0.01; i=$((i+1)); done; kill -INT $pid; wait $pid)",
                        &out),
            0)
      << out;
  double saved = std::atof(data_.read(pos_file(file)).c_str());
  EXPECT_GT(saved, 100.0);
  EXPECT_LT(saved, 299.0);
}
