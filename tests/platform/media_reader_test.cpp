// The AAC/MP4 reader against ffmpeg's own decode of the same files.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/services.h"
#include "support/requirement.h"
#include "support/temp_dir.h"

namespace {

const std::string kDir = std::string(FOLIVEX_TEST_DIR) + "/fixtures/platform/";
constexpr int kAacFrame = 1024;

// ffmpeg's decode to interleaved 16-bit samples; empty when ffmpeg is missing.
std::vector<int16_t> ffmpeg_decode(const std::string& path, int channels) {
  std::string command = "ffmpeg -v error -i '" + path + "' -map 0:a:0 -f s16le -ac " + std::to_string(channels) +
                        " - 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  std::vector<int16_t> out;
  if (!pipe) return out;
  int16_t buffer[4096];
  while (size_t n = fread(buffer, sizeof(int16_t), 4096, pipe)) out.insert(out.end(), buffer, buffer + n);
  pclose(pipe);
  return out;
}

// faad's decode of the file as a WAV (a 44-byte header, then 16-bit samples).
std::string run_faad(const std::string& path, int* status) {
  FILE* pipe = popen(("faad -q -w '" + path + "' 2>/dev/null").c_str(), "r");
  std::string out;
  if (!pipe) {
    *status = -1;
    return out;
  }
  char buffer[65536];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  *status = pclose(pipe);
  return out;
}

std::vector<int16_t> read_all(int channels, int chunk) {
  std::vector<int16_t> out;
  std::vector<int16_t> buffer((size_t)chunk * channels);
  for (;;) {
    int got = mf_reader_read(buffer.data(), chunk, channels);
    EXPECT_GE(got, 0);
    EXPECT_LE(got, chunk);
    if (got <= 0) break;
    out.insert(out.end(), buffer.begin(), buffer.begin() + (size_t)got * channels);
  }
  return out;
}

int max_difference(const int16_t* a, const int16_t* b, size_t n) {
  int worst = 0;
  for (size_t i = 0; i < n; i++) worst = std::max(worst, std::abs((int)a[i] - (int)b[i]));
  return worst;
}

}  // namespace

TEST(MediaReader, StereoDecodesLikeFfmpeg) {
  std::string path = kDir + "tone-stereo.m4b";
  std::vector<int16_t> reference = ffmpeg_decode(path, 2);
  if (reference.empty()) SKIP_OR_FAIL_IN_CI("ffmpeg is not installed");
  int rate = 0, channels = 0;
  double duration = 0;
  ASSERT_TRUE(mf_reader_open(path.c_str(), &rate, &channels, &duration));
  EXPECT_EQ(rate, 44100);
  EXPECT_EQ(channels, 2);
  EXPECT_NEAR(duration, 2.0, 0.05);
  std::vector<int16_t> ours = read_all(2, 1000);  // chunks that do not match the codec's frames
  mf_reader_close();
  long ours_frames = (long)ours.size() / 2, ref_frames = (long)reference.size() / 2;
  EXPECT_LE(std::labs(ours_frames - ref_frames), kAacFrame) << ours_frames << " vs " << ref_frames;
  size_t common = std::min(ours.size(), reference.size());
  EXPECT_LE(max_difference(ours.data(), reference.data(), common), 1);
  // Left and right are different tones.
  int differ = 0;
  for (size_t f = 1000; f < 2000; f++) differ += ours[2 * f] != ours[2 * f + 1];
  EXPECT_GT(differ, 500);
}

// The comparison with ffmpeg above checks the adapter's plumbing (framing,
// channels, seeking), since the adapter decodes with the same libavcodec.
// faad, a decoder of its own, checks that what comes out is the sound: the
// same samples within rounding, once its output is aligned (it keeps the
// encoder's priming samples that the MP4 edit list trims).
TEST(MediaReader, StereoMatchesASecondDecoder) {
  std::string path = kDir + "tone-stereo.m4b";
  int status = 0;
  std::string wav = run_faad(path, &status);
  if (status != 0 || wav.size() <= 44) SKIP_OR_FAIL_IN_CI("faad is not installed");
  std::vector<int16_t> theirs((wav.size() - 44) / 2);
  std::memcpy(theirs.data(), wav.data() + 44, theirs.size() * 2);
  int rate = 0, channels = 0;
  double duration = 0;
  ASSERT_TRUE(mf_reader_open(path.c_str(), &rate, &channels, &duration));
  std::vector<int16_t> ours = read_all(2, 1000);
  mf_reader_close();
  ASSERT_GT(ours.size(), 2u * 44100);
  // The shift (in frames) of faad's output that matches ours best.
  const size_t span = 2 * 22050;
  long best_shift = -1;
  double best = 1e18;
  for (long shift = 0; shift <= 4 * kAacFrame; shift++) {
    if ((size_t)(shift * 2) + span > theirs.size()) break;
    double sum = 0;
    for (size_t i = 0; i < span; i += 7) sum += std::abs((int)ours[i] - (int)theirs[shift * 2 + i]);
    if (sum < best) {
      best = sum;
      best_shift = shift;
    }
  }
  ASSERT_GE(best_shift, 0);
  size_t common = std::min(ours.size(), theirs.size() - best_shift * 2);
  // Two decoders round apart by a few tens of steps at most (0.2 % of full
  // scale); a wrong decode is thousands off.
  EXPECT_LE(max_difference(ours.data(), theirs.data() + best_shift * 2, common), 64) << "shift " << best_shift;
  EXPECT_GE(common, ours.size() - kAacFrame * 2);
}

TEST(MediaReader, MonoReportsOneChannelAndDoublesIt) {
  std::string path = kDir + "speech-mono.m4b";  // also holds a chapter text track
  std::vector<int16_t> reference = ffmpeg_decode(path, 1);
  if (reference.empty()) SKIP_OR_FAIL_IN_CI("ffmpeg is not installed");
  int rate = 0, channels = 0;
  double duration = 0;
  ASSERT_TRUE(mf_reader_open(path.c_str(), &rate, &channels, &duration));
  EXPECT_EQ(rate, 22050);
  EXPECT_EQ(channels, 1);
  EXPECT_GT(duration, 2.5);
  std::vector<int16_t> ours = read_all(2, 4096);
  mf_reader_close();
  ASSERT_FALSE(ours.empty());
  long frames = (long)ours.size() / 2;
  EXPECT_LE(std::labs(frames - (long)reference.size()), kAacFrame);
  bool identical = true;
  long loud = 0;
  for (long f = 0; f < frames; f++) {
    identical = identical && ours[2 * f] == ours[2 * f + 1];
    loud += std::abs(ours[2 * f]) > 1000;
  }
  EXPECT_TRUE(identical);
  EXPECT_GT(loud, 100);  // speech, not silence
  std::vector<int16_t> left(frames);
  for (long f = 0; f < frames; f++) left[f] = ours[2 * f];
  EXPECT_LE(max_difference(left.data(), reference.data(), std::min(left.size(), reference.size())), 1);
}

TEST(MediaReader, SeekLandsOnTheSample) {
  std::string path = kDir + "tone-stereo.m4b";
  int rate = 0, channels = 0;
  double duration = 0;
  ASSERT_TRUE(mf_reader_open(path.c_str(), &rate, &channels, &duration));
  std::vector<int16_t> whole = read_all(2, 4096);
  ASSERT_GT(whole.size(), (size_t)2 * 60000);
  for (double target : {1.0, 0.25, 0.05, 1.5}) {
    mf_reader_seek(target);
    std::vector<int16_t> part(2 * 2048);
    ASSERT_EQ(mf_reader_read(part.data(), 2048, 2), 2048) << target;
    size_t at = (size_t)std::lround(target * rate) * 2;
    // One sample off would differ by about 250 on these tones; a few units
    // come from the decoder starting afresh.
    EXPECT_LE(max_difference(part.data(), whole.data() + at, part.size()), 8) << target;
  }
  mf_reader_seek(0);
  std::vector<int16_t> again = read_all(2, 4096);
  EXPECT_EQ(again.size(), whole.size());
  mf_reader_seek(60.0);  // past the end: nothing more, no failure
  int16_t tail[64];
  EXPECT_EQ(mf_reader_read(tail, 32, 2), 0);
  mf_reader_close();
  EXPECT_EQ(mf_reader_read(tail, 32, 2), 0);  // closed
}

TEST(MediaReader, DamagedFilesFailCleanly) {
  TempDir tmp("media");
  ASSERT_TRUE(tmp.created());
  const std::string& dir = tmp.root();
  std::ifstream in(kDir + "tone-stereo.m4b", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  struct Case {
    const char* name;
    std::string bytes;
    bool opens;  // what is left is readable audio
  } cases[] = {
      {"empty.m4b", "", false},
      {"text.m4b", "this is not audio at all", false},
      // The index (moov) is at the end of this file: a cut file has none.
      {"head.m4b", bytes.substr(0, 600), false},
      {"half.m4b", bytes.substr(0, bytes.size() / 2), false},
      // Damaged sound data with the index intact still opens and plays.
      {"zeroed.m4b", bytes.substr(0, 4000) + std::string(2000, '\0') + bytes.substr(6000), true},
  };
  int rate, channels;
  double duration;
  for (const Case& c : cases) {
    std::string path = dir + "/" + c.name;
    std::ofstream(path, std::ios::binary) << c.bytes;
    bool opened = mf_reader_open(path.c_str(), &rate, &channels, &duration);
    EXPECT_EQ(opened, c.opens) << c.name;
    if (opened) {
      std::vector<int16_t> pcm = read_all(2, 4096);  // whatever is there, then the end
      EXPECT_LT(pcm.size(), (size_t)2 * 44100 * 3) << c.name;
    }
    mf_reader_close();
  }
  EXPECT_FALSE(mf_reader_open((dir + "/missing.m4b").c_str(), &rate, &channels, &duration));
}
