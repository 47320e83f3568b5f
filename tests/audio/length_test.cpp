// One length per audio file: counted as the decoder counts it where the
// headers cannot be trusted, kept beside the audio state files while the
// file is unchanged, and the same before Play, in the engine's status and in
// the book's reading record.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/length.h"
#include "audio/player.h"
#include "audio/player_visit.h"
#include "audio/protocol.h"
#include "audio_fixture.h"
#include "book/scan.h"
#include "library/records.h"
#include "library/view.h"
#include "support/read_file.h"

namespace {

const std::string kLengthsDir = kAudioDir + "lengths/";

class AudioLength : public AudioEngineTest {
 protected:
  std::string copy_in(const std::string& from, const std::string& name) {
    std::string device = "/mnt/us/documents/" + name;
    std::filesystem::copy_file(from, data_.host(device), std::filesystem::copy_options::overwrite_existing);
    return device;
  }
  std::string kept_file(const std::string& device) {
    char path[64];
    return audio_length_path(path, sizeof path, device.c_str());
  }
};

// ffmpeg's decode of the whole file, at the first frame's rate (a later
// rate is resampled to it), in seconds.
double decoded_seconds(const std::string& path, int first_rate) {
  return (double)ffmpeg_pcm(path, 1).size() / first_rate;
}

}  // namespace

// MP3s whose headers tell FFmpeg the wrong length (VBR without a frame
// table: 7.28 s for 11.2 s; a second half at half the rate: 6.31 s for
// 10.1 s): before Play the counted length, while playing the same.
TEST_F(AudioLength, TheSameLengthBeforeAndWhilePlaying) {
  struct Case {
    std::string file;
    int first_rate;
  } cases[] = {
      {kLengthsDir + "vbr-no-xing.mp3", 22050},
      {kLengthsDir + "two-rates.mp3", 44100},
      {kAudioDir + "rate-change.mp3", 44100},
      {kAudioDir + "chapters.flac", 44100},
      {kAudioDir + "tone.aac", 44100},
  };
  for (const Case& c : cases) {
    std::string name = std::filesystem::path(c.file).filename();
    std::string device = copy_in(c.file, name);
    double truth = decoded_seconds(c.file, c.first_rate);
    double before = audio_player_probe_length(device.c_str());
    // (A rate change midway counts the second stream's header frame and
    // encoder delay: a few tens of ms.)
    EXPECT_NEAR(before, truth, 0.1) << name;
    EXPECT_TRUE(data_.exists(kept_file(device))) << name;
    ASSERT_TRUE(audio_engine_start(device.c_str(), 100, 0, 0, false)) << name;
    ASSERT_TRUE(wait_until([&] { return !audio_engine_running; })) << name;
    PlayerStatus s;
    audio_status_read(&s);
    EXPECT_NEAR(s.duration_s, before, 0.05) << name;  // one decimal
    EXPECT_DOUBLE_EQ(audio_length_kept(device.c_str()), before) << name;
    EXPECT_FALSE(data_.exists(kAudioErrPath)) << name << ": " << data_.read(kAudioErrPath);
  }
}

// The kept length holds while the file is as it was; a file that changed
// (its size or time), a file the hash of another path names, or a damaged
// kept file is counted again.
TEST_F(AudioLength, KeptWhileTheFileIsUnchanged) {
  std::string device = copy_in(kLengthsDir + "two-rates.mp3", "book.mp3");
  double counted = audio_length_of(device.c_str());
  ASSERT_GT(counted, 9.9);
  std::string kept = data_.read(kept_file(device));
  EXPECT_NE(kept.find("\n" + device + "\n"), std::string::npos) << kept;
  // A kept length is used as it stands (here one written by hand).
  data_.write(kept_file(device), "1234.500" + kept.substr(kept.find(' ')));
  EXPECT_DOUBLE_EQ(audio_length_of(device.c_str()), 1234.5);
  // The file changes: counted again.
  struct utimbuf old = {1000000, 1000000};
  ASSERT_EQ(utime(data_.host(device).c_str(), &old), 0);
  EXPECT_EQ(audio_length_kept(device.c_str()), 0.0);
  EXPECT_DOUBLE_EQ(audio_length_of(device.c_str()), counted);
  // Another path's file, and damaged ones, keep nothing for this one.
  std::string good = data_.read(kept_file(device));
  std::string first_line = good.substr(0, good.find('\n') + 1);
  for (const std::string& bad : {first_line + "/mnt/us/documents/other.mp3\n", std::string("nan 1 2 3\n") + device + "\n",
                                 std::string("-5") + good.substr(good.find(' ')), first_line, std::string(""),
                                 std::string(9000, 'x')}) {
    data_.write(kept_file(device), bad);
    EXPECT_EQ(audio_length_kept(device.c_str()), 0.0) << bad.substr(0, 80);
  }
  EXPECT_DOUBLE_EQ(audio_length_of(device.c_str()), counted);
  EXPECT_EQ(data_.read(kept_file(device)), good);
  // A file that is gone, or no audio, has no length.
  EXPECT_EQ(audio_length_of("/mnt/us/documents/none.mp3"), 0.0);
  data_.write("/mnt/us/documents/text.mp3", "not audio");
  EXPECT_EQ(audio_length_of("/mnt/us/documents/text.mp3"), 0.0);
  EXPECT_FALSE(data_.exists(kept_file("/mnt/us/documents/text.mp3")));
}
