// The files the engine and the user interface exchange, each written and
// read by audio/protocol: a status, error or chapter line goes out and comes
// back the same, and a cut or damaged file reads as a safe record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "audio/protocol.h"
#include "support/temp_data_folder.h"

namespace {

PlayerStatus status_of(const char* path, double position, bool playing) {
  PlayerStatus s{};
  s.position_s = position;
  s.duration_s = 600;
  s.playing = playing;
  s.sample_rate = 44100;
  s.channels = 2;
  s.sleep_left_s = 900;
  std::snprintf(s.path, sizeof s.path, "%s", path);
  return s;
}

}  // namespace

TEST(AudioProtocolFiles, StatusRoundTrip) {
  TempDataFolder data;
  std::string longest(kAudioStatusPathSize - 1, 'p');
  longest[0] = '/';
  struct Case {
    std::string path;
    double position;
    bool playing;
  } cases[] = {
      {"/mnt/us/documents/A Book/01 part one.mp3", 12.5, true},
      {"/mnt/us/documents/A Book/01 part one.mp3", 12.5, false},  // paused
      {"", 0, false},
      {longest, 3599.9, true},
  };
  for (const Case& c : cases) {
    PlayerStatus out = status_of(c.path.c_str(), c.position, c.playing);
    audio_status_write(out);
    EXPECT_FALSE(data.exists(std::string(kAudioStatusPath) + ".t"));
    PlayerStatus in;
    audio_status_read(&in);
    EXPECT_DOUBLE_EQ(in.position_s, c.position) << c.path;
    EXPECT_DOUBLE_EQ(in.duration_s, 600);
    EXPECT_EQ(in.playing, c.playing);
    EXPECT_EQ(audio_is_playing(), c.playing);
    EXPECT_EQ(in.sample_rate, 44100);
    EXPECT_EQ(in.channels, 2);
    EXPECT_EQ(in.sleep_left_s, 900);
    EXPECT_EQ(std::string(in.path), c.path);
    EXPECT_EQ(in.path_len, c.path.size());
  }
}

// What a reader makes of a status cut short or damaged: numbers that do not
// parse are 0, a missing path is empty, an overlong one is cut, and nothing
// counts as playing unless its first three fields are numbers.
TEST(AudioProtocolFiles, CutOrDamagedStatusReadsSafely) {
  TempDataFolder data;
  struct Case {
    std::string text;
    double position, duration;
    bool playing;
    int64_t sleep;
    size_t path_len;
  } cases[] = {
      {"", 0, 0, false, 0, 0},
      {"12.5 600.0 1 44100 2 900", 12.5, 600, true, 900, 0},  // cut before the path
      {"12.5 600.0 1 44100 2 900\n/mnt/us/doc", 12.5, 600, true, 900, 11},
      {"12.5 60", 12.5, 60, false, 0, 0},
      {"abc def 1 x y z\n/p\n", 0, 0, false, 0, 2},
      {"1e400 nan 1 0 0 -7\n/p\n", 0, 0, true, -7, 2},
      {"\n\n\n", 0, 0, false, 0, 0},
      {"1 2 1 0 0 0\n" + std::string(6000, 'a'), 1, 2, true, 0, kAudioStatusPathSize - 1},
      {std::string("1 2 1 0 0 0\n/a\0b\n", 17), 1, 2, true, 0, 2},
      {std::string(5000, ' ') + "1 2 1", 0, 0, false, 0, 0},  // the fields are past the bytes read
  };
  for (const Case& c : cases) {
    data.write(kAudioStatusPath, c.text);
    PlayerStatus s;
    audio_status_read(&s);
    std::string shown = c.text.substr(0, 40);
    EXPECT_DOUBLE_EQ(s.position_s, c.position) << shown;
    EXPECT_DOUBLE_EQ(s.duration_s, c.duration) << shown;
    EXPECT_EQ(s.playing, c.playing) << shown;
    EXPECT_EQ(audio_is_playing(), c.playing) << shown;
    EXPECT_EQ(s.sleep_left_s, c.sleep) << shown;
    EXPECT_EQ(s.path_len, c.path_len) << shown;
    EXPECT_EQ(std::strlen(s.path), s.path_len) << shown;
  }
}

TEST(AudioProtocolFiles, ErrorFile) {
  TempDataFolder data;
  EXPECT_EQ(audio_error_read(), kAudioErrorNone);
  for (AudioError e : {kAudioErrorCannotDecode, kAudioErrorNoOutput}) {
    audio_error_write(e);
    EXPECT_EQ(audio_error_read(), e);
  }
  EXPECT_EQ(data.read(kAudioErrPath), "no-output\n");
  struct Case {
    const char* text;
    AudioError want;
  } cases[] = {
      {"cannot-decode\n", kAudioErrorCannotDecode},
      {"cannot-decode", kAudioErrorCannotDecode},
      {"cannot-deco", kAudioErrorNoOutput},  // cut: only a whole word says why
      {"", kAudioErrorNoOutput},
      {"something else\n", kAudioErrorNoOutput},
  };
  for (const Case& c : cases) {
    data.write(kAudioErrPath, c.text);
    EXPECT_EQ(audio_error_read(), c.want) << c.text;
  }
  audio_error_clear();
  EXPECT_EQ(audio_error_read(), kAudioErrorNone);
}

TEST(AudioProtocolFiles, ChapterLines) {
  TempDataFolder data;
  char title_a[] = "Opening", title_b[] = "Part two";
  Chapter list[] = {{0.0, title_a}, {600.04, title_b}};
  ASSERT_TRUE(audio_chapters_publish(list, 2));
  EXPECT_EQ(data.read(kAudioChaptersPath), "0.0\tOpening\n600.0\tPart two\n");
  char line[64];
  const char* title = nullptr;
  EXPECT_DOUBLE_EQ(audio_chapter_line_parse(audio_chapter_line(line, sizeof line, 61.25, "Intro"), &title), 61.2);
  EXPECT_STREQ(title, "Intro");
  struct Case {
    const char* line;
    double start;
    const char* title;
  } cases[] = {
      {"12.5", 12.5, ""}, {"abc\tTitle", 0, "Title"}, {"nan\tX", 0, "X"}, {"1\ta\tb", 1, "a\tb"}, {"", 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(audio_chapter_line_parse(c.line, &title), c.start) << c.line;
    EXPECT_STREQ(title, c.title) << c.line;
  }
  audio_chapters_clear();
  EXPECT_FALSE(data.exists(kAudioChaptersPath));
}
