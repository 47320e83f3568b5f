// Damaged, chained and unusual streams through the decoder table: damage in
// the middle is skipped and the sound after it comes at its true time, a
// chained Ogg plays every link, a Wave64 file plays as WAV, and every adapter
// writes only the channels it is asked for.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/decoder.h"
#include "audio/mp4.h"
#include "audio_fixture.h"
#include "support/read_file.h"

namespace {

// The chirp of make-damaged.sh at time t, as 16-bit samples.
double chirp(double t) { return 0.5 * 32767 * std::sin(2 * M_PI * (200 * t + 100 * t * t)); }

// The lag in seconds (within +-max_lag) at which the decoded samples from
// `at` seconds on, for `length` seconds, best match the chirp; and how well
// (normalised correlation, 1 is a perfect match). The samples start at
// `origin` seconds.
struct Match {
  double lag_s;
  double correlation;
};

Match match_chirp(const std::vector<int16_t>& pcm, int rate, double at, double length, double max_lag,
                  double origin = 0) {
  Match best{0, -2};
  size_t first = (size_t)(at * rate), count = (size_t)(length * rate);
  if (first + count > pcm.size()) return best;
  int lags = (int)(max_lag * rate);
  // The chirp over every time a lag can ask for, once.
  std::vector<double> wave(count + 2 * (size_t)lags + 1);
  for (size_t i = 0; i < wave.size(); i++) wave[i] = chirp(origin + ((double)first - lags + (double)i) / rate);
  for (int lag = -lags; lag <= lags; lag++) {
    double dot = 0, ours = 0, theirs = 0;
    for (size_t i = 0; i < count; i += 2) {
      double a = pcm[first + i], b = wave[i + (size_t)(lags - lag)];
      dot += a * b;
      ours += a * a;
      theirs += b * b;
    }
    double c = ours > 0 && theirs > 0 ? dot / std::sqrt(ours * theirs) : 0;
    if (c > best.correlation) best = Match{(double)lag / rate, c};
  }
  return best;
}

class AudioDamage : public AudioTest {};

}  // namespace

// Every format with its middle third overwritten: the adapter skips what it
// cannot decode where the format lets it find the next good data, and the
// sound after the damage is at its true time (the gap is silence of the
// length lost), so the file lasts as long as the undamaged one. The read
// never reports a failure. (How fast damage is passed over is measured by
// BM_AudioDecodeDamagedHour.)
TEST_F(AudioDamage, MiddleDamageIsSkippedAndTimesStayTrue) {
  struct Case {
    const char* file;
    double length_s;  // of the undamaged file
  } cases[] = {
      {"damaged-mid.mp3", 6}, {"damaged-mid.aac", 6},  {"damaged-mid.m4b", 6}, {"damaged-mid.flac", 3},
      {"damaged-mid.ogg", 6}, {"damaged-mid.opus", 6}, {"damaged-mid.wav", 3}, {"damaged-long.mp3", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string path = kAudioDir + c.file;
    if (!audio_open_file(path.c_str())) {
      ADD_FAILURE() << "does not open";
      continue;
    }
    int rate = audio_stream().sample_rate;
    std::vector<int16_t> pcm = read_to_end(1);
    EXPECT_FALSE(audio_stream_has_failed());
    // Before the damage the chirp lies where the codec puts it (MP3 and
    // ADTS carry their encoder's delay); after the damage it must lie there
    // too, and the file lasts as long as the undamaged one.
    Match before = match_chirp(pcm, rate, 0.2, 0.3, 0.1);
    EXPECT_GT(before.correlation, 0.8);
    Match after = match_chirp(pcm, rate, c.length_s - 0.6, 0.3, 0.25);
    EXPECT_GT(after.correlation, 0.8);
    EXPECT_NEAR(after.lag_s, before.lag_s, 0.003) << "after the damage the sound is off by "
                                                   << after.lag_s - before.lag_s << " s";
    double played = (double)pcm.size() / rate;
    EXPECT_NEAR(played, c.length_s + before.lag_s, 0.08);
    EXPECT_NEAR(audio_stream().duration_s, played, 0.08);
    // A seek past the damage lands at the true time too, and one into it
    // plays on from there.
    for (double to : {c.length_s - 0.8, c.length_s / 2}) {
      audio_decoder()->seek(to);
      std::vector<int16_t> rest = read_to_end(1);
      double tail = (double)rest.size() / rate;
      EXPECT_NEAR(tail, played - to, 0.08) << "after a seek to " << to;
      if (to > c.length_s * 2 / 3) {
        Match m = match_chirp(rest, rate, 0.2, 0.3, 0.25, to);
        EXPECT_GT(m.correlation, 0.8) << "after a seek to " << to;
        EXPECT_NEAR(m.lag_s, before.lag_s, 0.003) << "after a seek to " << to;
      }
    }
    audio_close_file();
  }
}

namespace {

// Reads the open stream to its end as the engine does, following changes of
// format: the seconds read at each rate in turn.
std::vector<std::pair<int, double>> seconds_by_rate(uint32_t channels) {
  std::vector<std::pair<int, double>> out;
  std::vector<int16_t> pcm(4096 * channels);
  while (uint64_t n = audio_decoder()->read(pcm.data(), 4096, channels)) {
    int rate = audio_stream().sample_rate;
    if (out.empty() || out.back().first != rate) out.emplace_back(rate, 0.0);
    out.back().second += (double)n / rate;
  }
  return out;
}

}  // namespace

// Two Vorbis streams one after the other (2 s at 44.1 kHz stereo, then 2 s
// at 22.05 kHz mono): the length is their sum, each plays at its own rate,
// and a seek lands in the link that holds the time.
TEST_F(AudioDamage, ChainedOggPlaysEveryLink) {
  ASSERT_TRUE(audio_open_file((kAudioDir + "chained.ogg").c_str()));
  EXPECT_EQ(audio_stream().sample_rate, 44100);
  EXPECT_EQ(audio_stream().channels, 2);
  EXPECT_NEAR(audio_stream().duration_s, 4.0, 0.01);
  auto parts = seconds_by_rate(2);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].first, 44100);
  EXPECT_NEAR(parts[0].second, 2.0, 0.01);
  EXPECT_EQ(parts[1].first, 22050);
  EXPECT_NEAR(parts[1].second, 2.0, 0.01);
  EXPECT_EQ(audio_stream().channels, 1);
  EXPECT_FALSE(audio_stream_has_failed());

  // The second link straight through, then the same after a seek into it.
  audio_decoder()->seek(2.0);
  std::vector<int16_t> link(22050 * 2);
  uint64_t got = audio_decoder()->read(link.data(), 22050 * 2, 1);
  ASSERT_EQ(got, 22050u * 2 - 0) << "the second link whole";
  audio_decoder()->seek(3.0 + 0.5 / 22050);
  int16_t after[100];
  ASSERT_EQ(audio_decoder()->read(after, 100, 1), 100u);
  EXPECT_EQ(audio_stream().sample_rate, 22050);
  for (int i = 0; i < 100; i++) ASSERT_EQ(after[i], link[22050 + i]) << i;
  // And back into the first link, in its format again.
  audio_decoder()->seek(0.5);
  int16_t first[200];
  ASSERT_EQ(audio_decoder()->read(first, 100, 2), 100u);
  EXPECT_EQ(audio_stream().sample_rate, 44100);
  EXPECT_EQ(audio_stream().channels, 2);
}

// Every adapter honours the channel count it is asked for: one channel of a
// stereo stream is its first, two of a mono stream repeat it, and nothing is
// written past the frames delivered.
TEST_F(AudioDamage, ReadsWriteOnlyTheChannelsAskedFor) {
  for (const char* file : {"chapters.flac", "chapters-v3.mp3", "chapters.ogg", "chapters.opus", "s24.wav",
                           "chapters.m4b", "tone.aac", "six.ogg", "six.wav", "mono-22050.mp3", "chained.ogg"}) {
    SCOPED_TRACE(file);
    std::string path = kAudioDir + file;
    ASSERT_TRUE(audio_open_file(path.c_str()));
    std::vector<int16_t> two = read_to_end(2, 1000);
    audio_close_file();
    ASSERT_TRUE(audio_open_file(path.c_str()));
    constexpr int16_t kGuard = 0x5A5A;
    std::vector<int16_t> one;
    std::vector<int16_t> buffer(1000 + 1000, kGuard);
    while (uint64_t n = audio_decoder()->read(buffer.data(), 1000, 1)) {
      ASSERT_LE(n, 1000u);
      for (size_t i = n; i < buffer.size(); i++) ASSERT_EQ(buffer[i], kGuard) << "written past frame " << n;
      one.insert(one.end(), buffer.begin(), buffer.begin() + (ptrdiff_t)n);
      std::fill(buffer.begin(), buffer.end(), kGuard);
    }
    ASSERT_EQ(one.size() * 2, two.size());
    for (size_t f = 0; f < one.size(); f++) ASSERT_EQ(one[f], two[f * 2]) << "frame " << f;
    audio_close_file();
  }
}

// A Wave64 file under a ".wav" name plays its PCM as WAV does; a Wave64
// header over anything but PCM is refused, and so is any file whose first
// bytes (after its ID3 tags) are no MP3 frame, however much MPEG audio
// follows further on: the MP3 decoder never plays them as noise.
TEST_F(AudioDamage, Wave64PlaysAndNonMp3IsRefused) {
  std::string path = kAudioDir + "wave64.wav";
  ASSERT_TRUE(audio_open_file(path.c_str()));
  EXPECT_EQ(audio_stream().sample_rate, 16000);
  EXPECT_EQ(audio_stream().channels, 2);
  EXPECT_NEAR(audio_stream().duration_s, 0.3, 1e-9);
  std::vector<int16_t> ours = read_to_end(2);
  EXPECT_EQ(ours, ffmpeg_pcm(path, 2));
  audio_close_file();

  std::string w64 = read_file(path);
  std::string mp3 = read_file(kAudioDir + "chapters-v3.mp3");
  size_t tag = 10 + ((mp3[6] & 127) << 21 | (mp3[7] & 127) << 14 | (mp3[8] & 127) << 7 | (mp3[9] & 127));
  std::string frames = mp3.substr(tag);
  struct Case {
    const char* what;
    std::string bytes;
    bool opens;
  } cases[] = {
      {"Wave64 holding MPEG audio", w64.substr(0, 64) + frames, false},
      {"Wave64 cut in its header", w64.substr(0, 50), false},
      {"text before MPEG audio", std::string(4000, 'x') + frames, false},
      {"a tag, then text, then MPEG audio", mp3.substr(0, tag) + "not a frame" + frames, false},
      {"a tag, zero padding, then MPEG audio", mp3.substr(0, tag) + std::string(300, '\0') + frames, true},
      {"MPEG audio from the first byte", frames, true},
  };
  for (const Case& c : cases) {
    data_.write("/tmp/case.mp3", c.bytes);
    testing::internal::CaptureStderr();
    bool opened = audio_open_file("/tmp/case.mp3");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(opened, c.opens) << c.what;
    audio_close_file();
  }
}

// Where nothing after the damage can be found (the file was cut short after
// it was opened), the read that stops reports a failure, never an end: the
// engine then keeps the place and says the file could not be played.
TEST_F(AudioDamage, AStreamCutShortFailsInsteadOfEnding) {
  // Twenty seconds, so the cut lies beyond what a reader buffers at open.
  struct Case {
    const char* file;
    const char* encode;
  } cases[] = {
      {"cut.flac", "-c:a flac"},          {"cut.mp3", "-c:a libmp3lame -b:a 64k"},
      {"cut.ogg", "-c:a libvorbis"},      {"cut.opus", "-c:a libopus -b:a 48k"},
      {"cut.wav", "-c:a pcm_s16le"},      {"cut.m4b", "-c:a aac -b:a 64k"},
      {"cut.aac", "-c:a aac -b:a 64k -f adts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string name = std::string("/tmp/") + c.file;
    std::string host = data_.host(name);
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i 'sine=frequency=300:sample_rate=44100:duration=20' " +
                           std::string(c.encode) + " '" + host + "'").c_str()),
              0);
    ASSERT_TRUE(audio_open_file(name.c_str()));
    read_to_end(2);
    EXPECT_FALSE(audio_stream_has_failed()) << "the whole file ends cleanly";
    audio_decoder()->seek(0);
    struct stat st;
    ASSERT_EQ(stat(host.c_str(), &st), 0);
    ASSERT_EQ(truncate(host.c_str(), st.st_size / 3), 0);
    read_to_end(2);
    EXPECT_TRUE(audio_stream_has_failed());
    audio_close_file();
  }
}

// One length per book: what the probe tells before the book plays is what
// the decoder reports and what plays, also where a bit-rate estimate is
// wrong (a VBR MP3 without a Xing table, an MP3 whose rate changes midway)
// and where damage lost time.
TEST_F(AudioDamage, ProbedLengthIsThePlayedLength) {
  std::string vbr = data_.host("/tmp/vbr.mp3");
  ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i 'sine=frequency=300:sample_rate=44100:duration=2' "
                         "-f lavfi -i 'anoisesrc=d=8:r=44100:a=0.5' -filter_complex '[0][1]concat=n=2:v=0:a=1' "
                         "-c:a libmp3lame -q:a 2 -write_xing 0 '" + vbr + "'").c_str()),
            0);
  for (std::string path : {vbr, kAudioDir + "rate-change.mp3", kAudioDir + "damaged-mid.mp3", kAudioDir + "damaged-long.mp3",
                           kAudioDir + "damaged-mid.aac", kAudioDir + "damaged-mid.m4b", kAudioDir + "damaged-mid.ogg",
                           kAudioDir + "damaged-mid.opus", kAudioDir + "damaged-mid.flac", kAudioDir + "chained.ogg"}) {
    SCOPED_TRACE(path);
    double probed = audio_probe_length(path.c_str());
    ASSERT_TRUE(audio_open_file(unmapped(path).c_str()));
    double reported = audio_stream().duration_s;
    double played = 0;
    std::vector<int16_t> pcm(4096 * 2);
    while (uint64_t n = audio_decoder()->read(pcm.data(), 4096, 2)) played += (double)n / audio_stream().sample_rate;
    EXPECT_NEAR(probed, reported, 0.01);
    EXPECT_NEAR(played, reported, 0.08);
    // An MP3's frames are counted one by one: what plays is what was told,
    // to the frame (1152 samples, 26 ms at 44.1 kHz).
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".mp3") == 0) {
      EXPECT_NEAR(played, probed, 1152.0 / 44100);
    }
    audio_close_file();
  }
}
