// Format detection, decoding through the table against ffmpeg, seeks,
// chapter lists of every source, and damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "audio/chapters.h"
#include "audio/decoder.h"
#include "audio/mp4.h"
#include "audio/wav.h"
#include "platform/services.h"
#include "audio_fixture.h"
#include "support/read_file.h"
#include <fstream>

namespace {

AudioFormat detect_bytes(const std::string& bytes) {
  std::string copy = bytes;
  FILE* f = fmemopen(copy.empty() ? nullptr : copy.data(), copy.size(), "rb");
  if (!f) f = fopen("/dev/null", "rb");
  AudioFormat format = audio_detect_format(f);
  fclose(f);
  return format;
}

std::string id3_header(uint32_t size) {
  std::string h = "ID3\x03";
  h += '\0';
  h += '\0';
  h += (char)((size >> 21) & 127);
  h += (char)((size >> 14) & 127);
  h += (char)((size >> 7) & 127);
  h += (char)(size & 127);
  return h + std::string(size, '\0');
}

int max_difference(const std::vector<int16_t>& a, const std::vector<int16_t>& b, size_t from_a = 0,
                   size_t from_b = 0, size_t count = SIZE_MAX) {
  size_t n = std::min({a.size() - from_a, b.size() - from_b, count});
  int worst = 0;
  for (size_t i = 0; i < n; i++) worst = std::max(worst, std::abs((int)a[from_a + i] - (int)b[from_b + i]));
  return worst;
}

std::vector<std::pair<double, std::string>> chapter_list() {
  std::vector<std::pair<double, std::string>> out;
  for (int i = 0; i < audio_chapter_count(); i++) out.emplace_back(audio_chapters()[i].start_s, audio_chapters()[i].title);
  return out;
}

}  // namespace

TEST(AudioDetect, FirstBytesPickTheDecoder) {
  const std::string opus_page = std::string("OggS") + std::string(24, '\0') + "OpusHead" + std::string(8, '\0');
  const std::string opus_late = std::string("OggS") + std::string(40, '\0') + "OpusHead";  // "OpusHead" ends at n
  struct Case {
    const char* what;
    std::string bytes;
    AudioFormat want;
  } cases[] = {
      {"ID3 then ADTS", id3_header(20) + "\xFF\xF1\x50\x80\x00\x1F", kAudioFormatAac},
      {"ID3 then MPEG audio", id3_header(20) + "\xFF\xFB\x90\x00\x00\x00", kAudioFormatMp3},
      {"ID3 then fLaC", id3_header(5) + "fLaC\0\0\0\x22", kAudioFormatFlac},
      {"ID3 then 3 bytes", id3_header(5) + "fLa", kAudioFormatMp3},
      {"ID3 then other", id3_header(5) + "RIFF....", kAudioFormatMp3},
      {"fLaC", std::string("fLaC\0\0\0\x22", 8), kAudioFormatFlac},
      {"RIFF WAVE", std::string("RIFF\0\0\0\0WAVEfmt ", 16), kAudioFormatWav},
      {"RIFF AVI", std::string("RIFF\0\0\0\0AVI LIST", 16), kAudioFormatMp3},
      {"Wave64", std::string("riff\x2E\x91\xCF\x11\xA5\xD6\x28\xDB\x04\xC1\0\0", 16) + std::string(8, '\0') +
                     std::string("wave\xF3\xAC\xD3\x11\x8C\xD1\0\xC0\x4F\x8E\xDB\x8A", 16),
       kAudioFormatWav},
      {"short Ogg", std::string("OggS") + std::string(20, '\0'), kAudioFormatVorbis},
      {"Ogg Opus", opus_page, kAudioFormatOpus},
      {"Ogg Opus at the last offset", opus_late, kAudioFormatOpus},
      {"Ogg Vorbis", std::string("OggS") + std::string(24, '\0') + "\x01vorbis" + std::string(20, '\0'),
       kAudioFormatVorbis},
      {"ftyp", std::string("\0\0\0\x20" "ftypM4B ", 12), kAudioFormatMp4},
      {"ADTS", "\xFF\xF1\x50\x80", kAudioFormatAac},
      {"ADTS MPEG-2", "\xFF\xF9\x50\x80", kAudioFormatAac},
      {"MPEG layer 3", "\xFF\xFB\x90\x00", kAudioFormatMp3},
      {"junk", "hello world", kAudioFormatMp3},
      {"empty", "", kAudioFormatMp3},
  };
  for (const Case& c : cases) EXPECT_EQ(detect_bytes(c.bytes), c.want) << c.what;
}

TEST(AudioChapters, CommentsFillSlotsAndSortByStart) {
  struct Case {
    std::vector<std::string> comments;
    std::vector<std::pair<double, std::string>> want;
  } cases[] = {
      {{"CHAPTER002=00:10:00.000", "CHAPTER001=0:00:00", "CHAPTER001NAME=Intro", "CHAPTER002NAME=Part two"},
       {{0.0, "Intro"}, {600.0, "Part two"}}},
      {{"chapter3=0:01:00"}, {{60.0, "Chapter 3"}}},
      {{"CHAPTER12345=0:00:01", "CHAPTER512=0:00:01", "CHAPTER0511=0:00:02"}, {{2.0, "Chapter 511"}}},
      {{"CHAPTER000=0:00:00"}, {{0.0, "Chapter 0"}}},
      {{"CHAPTER001=0:00:05", "CHAPTER002=0:00:05", "CHAPTER000=0:00:09"},
       {{5.0, "Chapter 1"}, {5.0, "Chapter 2"}, {9.0, "Chapter 0"}}},
      // No start: the name is dropped; a start that does not scan leaves none.
      {{"CHAPTER004NAME=Lonely", "CHAPTER005=soon", "CHAPTER006=1:2"}, {}},
      // Starts that overflow or are not numbers are ignored.
      {{"CHAPTER001=99999999999:0:0", "CHAPTER002=0:0:1e999", "CHAPTER003=0:0:nan", "CHAPTER004=0:0:1"},
       {{1.0, "Chapter 4"}}},
      // Control characters in names become spaces; NAME= needs a byte after it.
      {{"CHAPTER001=0:0:1", "CHAPTER001NAME=a\tb\r\nc", "CHAPTER002=0:0:2", "CHAPTER002NAME="},
       {{1.0, "a b  c"}, {2.0, "Chapter 2"}}},
      {{"CHAPTER1=", "CHAPTERx=0:0:1", "CHAP001=0:0:1", "CHAPTER001"}, {}},
  };
  for (const Case& c : cases) {
    audio_chapters_free();
    audio_comment_chapters_reset();
    for (const std::string& comment : c.comments) audio_chapter_comment_parse(comment.data(), comment.size());
    audio_chapters_from_comments();
    EXPECT_EQ(chapter_list(), c.want) << c.comments[0];
  }
  // A name is cut at 200 bytes and never inside a character.
  audio_chapters_free();
  audio_comment_chapters_reset();
  std::string long_name = "CHAPTER001NAME=" + std::string(199, 'a') + "\xC3\xA9" + "tail";
  audio_chapter_comment_parse(long_name.data(), long_name.size());
  audio_chapter_comment_parse("CHAPTER001=0:0:0", 16);
  audio_chapters_from_comments();
  ASSERT_EQ(audio_chapter_count(), 1);
  EXPECT_EQ(std::string(audio_chapters()[0].title), std::string(199, 'a'));
  audio_chapters_free();
  audio_comment_chapters_reset();
}

TEST(AudioChapters, Utf16TitlesJoinPairsAndReplaceLoneHalves) {
  struct Case {
    std::vector<uint8_t> units;  // big-endian
    size_t capacity;
    std::string want;
  } cases[] = {
      {{0, 'A', 0, 0xE9}, 64, "A\xC3\xA9"},
      {{0xD8, 0x3D, 0xDE, 0x00}, 64, "\xF0\x9F\x98\x80"},
      {{0xD8, 0x00, 0, 'y'}, 64, "\xEF\xBF\xBDy"},
      {{0xDC, 0x00}, 64, "\xEF\xBF\xBD"},
      {{0xD8, 0x00}, 64, "\xEF\xBF\xBD"},
      {{0, 'a', 0, 0, 0, 'b'}, 64, "a"},
      {{0, 'a', 0x20, 0xAC}, 4, "a"},  // the euro sign would not fit
  };
  for (const Case& c : cases) {
    char out[64];
    audio_utf16_to_utf8(c.units.data(), c.units.size(), true, out, c.capacity);
    EXPECT_EQ(std::string(out), c.want);
  }
}

TEST(AudioWav, SampleConversions) {
  const uint8_t s24[] = {0x12, 0x34, 0x56};
  EXPECT_EQ(audio_wav_sample(s24, 24, false), 0x5634);
  const uint8_t u8_mid[] = {0x80}, u8_low[] = {0x00}, u8_high[] = {0xFF};
  EXPECT_EQ(audio_wav_sample(u8_mid, 8, false), 0);
  EXPECT_EQ(audio_wav_sample(u8_low, 8, false), -32768);
  EXPECT_EQ(audio_wav_sample(u8_high, 8, false), 32512);
  const uint8_t s32[] = {0x11, 0x22, 0x33, 0x44};
  EXPECT_EQ(audio_wav_sample(s32, 32, false), 0x4433);
  struct FloatCase {
    float value;
    int16_t want;
  } floats[] = {{1.5f, 32767}, {-1.5f, -32768}, {0.5f, 16383}, {-0.5f, -16383}, {NAN, 0}, {INFINITY, 32767}};
  for (const FloatCase& c : floats) {
    uint8_t bytes[4];
    std::memcpy(bytes, &c.value, 4);
    EXPECT_EQ(audio_wav_sample(bytes, 32, true), c.want) << c.value;
  }
}

class AudioDecode : public AudioTest {};

// Our decode through the table against ffmpeg's: sample for sample within a
// tolerance, and the same length where the codec makes that possible.
TEST_F(AudioDecode, EqualsFfmpeg) {
  const std::string first_two = "-af 'pan=stereo|c0=c0|c1=c1'";
  struct Case {
    const char* file;
    int rate, channels;
    int tolerance;
    bool same_length;
    std::string input_options, filter;
  } cases[] = {
      {"chapters.flac", 44100, 2, 0, true},
      {"s24.flac", 44100, 2, 0, true},
      {"id3-flac.flac", 44100, 2, 0, true},
      {"u8.wav", 44100, 2, 0, true},
      {"rf64.wav", 44100, 2, 0, true},
      {"s24.wav", 44100, 2, 0, true},
      {"s32.wav", 44100, 2, 0, true},
      {"padded.wav", 44100, 2, 0, true},
      {"streamed.wav", 44100, 2, 0, true},
      {"float.wav", 44100, 2, 2, true},
      {"six.wav", 8000, 2, 0, true, "", first_two},
      {"chapters-v3.mp3", 44100, 2, 1, true},
      {"id3-titles.mp3", 44100, 2, 1, true},
      {"mono-22050.mp3", 22050, 1, 1, true},
      {"chapters.ogg", 44100, 2, 1, true},
      {"chapters.opus", 48000, 2, 0, true, "-c:a libopus"},
  };
  for (const Case& c : cases) {
    std::string path = kAudioDir + c.file;
    ASSERT_TRUE(audio_open_file(path.c_str())) << c.file;
    EXPECT_EQ(audio_stream().sample_rate, c.rate) << c.file;
    EXPECT_EQ(audio_stream().channels, c.channels) << c.file;
    std::vector<int16_t> ours = read_to_end((uint32_t)c.channels, 1000);
    std::vector<int16_t> theirs = ffmpeg_pcm(path, c.channels, c.input_options, c.filter);
    if (c.same_length) {
      EXPECT_EQ(ours.size(), theirs.size()) << c.file;
    }
    EXPECT_LE(max_difference(ours, theirs), c.tolerance) << c.file;
    double frames = (double)ours.size() / c.channels;
    EXPECT_NEAR(audio_stream().duration_s, frames / c.rate, 0.002) << c.file;
    audio_close_file();
  }
}

TEST_F(AudioDecode, AacAndMp4AsTheMediaReader) {
  for (const char* file : {"chapters.m4b", "chapters-text.m4b", "tone.aac", "id3-adts.aac"}) {
    std::string path = kAudioDir + file;
    ASSERT_TRUE(audio_open_file(path.c_str())) << file;
    std::vector<int16_t> ours = read_to_end(2);
    std::vector<int16_t> theirs = ffmpeg_pcm(path, 2);
    EXPECT_LE(std::abs((long)ours.size() - (long)theirs.size()), 2 * 1024) << file;
    EXPECT_LE(max_difference(ours, theirs), 1) << file;
    audio_close_file();
  }
}

TEST_F(AudioDecode, AdtsDurationCountsFrames) {
  for (const char* file : {"tone.aac", "id3-adts.aac"}) {
    std::string path = kAudioDir + file;
    std::string packets = run_output("ffprobe -v error -count_packets -select_streams a:0 -show_entries "
                                     "stream=nb_read_packets -of csv=p=0 '" + path + "'");
    long frames = std::atol(packets.c_str());
    ASSERT_GT(frames, 10) << file;
    ASSERT_TRUE(audio_open_file(path.c_str())) << file;
    EXPECT_DOUBLE_EQ(audio_stream().duration_s, frames * 1024.0 / 44100) << file;
    audio_close_file();
  }
}

// Wider streams: WAV and FLAC give their first two channels (above), 5.1
// Vorbis is mixed by stb (its length is all we compare), 5.1 Opus and a
// 12-channel WAV are refused.
TEST_F(AudioDecode, WiderStreams) {
  std::string path = kAudioDir + "six.ogg";
  ASSERT_TRUE(audio_open_file(path.c_str()));
  EXPECT_EQ(audio_stream().channels, 2);
  std::vector<int16_t> ours = read_to_end(2);
  EXPECT_EQ(ours.size() / 2, (size_t)std::lround(audio_stream().duration_s * 48000));
  // ffmpeg's own decoder trims 128 more frames at the start of this stream.
  EXPECT_NEAR((double)ours.size(), (double)ffmpeg_pcm(path, 2).size(), 2 * 256);
  audio_close_file();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(audio_open_file((kAudioDir + "six.opus").c_str()));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("fvaudio: Opus with more than two channels\n"), std::string::npos) << err;
  EXPECT_NE(err.find("fvaudio: cannot decode "), std::string::npos) << err;
  EXPECT_FALSE(audio_open_file((kAudioDir + "twelve.wav").c_str()));
  EXPECT_FALSE(audio_open_file((kAudioDir + "slow.wav").c_str()));  // 3999 Hz
  EXPECT_EQ(audio_decoder(), nullptr);
}

TEST_F(AudioDecode, OpusFollowsItsOwnStream) {
  ASSERT_TRUE(audio_open_file((kAudioDir + "chapters.opus").c_str()));
  std::vector<int16_t> alone = read_to_end(2);
  ASSERT_TRUE(audio_open_file((kAudioDir + "two-streams.opus").c_str()));
  EXPECT_EQ(audio_chapter_count(), 3);
  EXPECT_EQ(read_to_end(2), alone);
}

// A seek to (n + 0.5) / rate continues with sample n of the straight decode.
TEST_F(AudioDecode, SeeksLandOnTheSample) {
  struct Case {
    const char* file;
    int tolerance;
  } cases[] = {
      {"chapters-v3.mp3", 0}, {"chapters.flac", 0}, {"long.wav", 0}, {"chapters.ogg", 0},
      {"mono-22050.mp3", 0},  {"chapters.opus", 40}, {"chapters.m4b", 8},
  };
  // A WAV long enough for every target.
  std::string wav = data_.root() + "/long.wav";
  ASSERT_EQ(run_command("ffmpeg -v error -i '" + kAudioDir + "chapters.flac' -c:a pcm_s16le '" + wav + "'", nullptr), 0);
  for (const Case& c : cases) {
    std::string path = std::string(c.file) == "long.wav" ? unmapped(wav) : kAudioDir + c.file;
    ASSERT_TRUE(audio_open_file(path.c_str())) << c.file;
    uint32_t ch = (uint32_t)audio_stream().channels;
    double rate = audio_stream().sample_rate;
    std::vector<int16_t> whole = read_to_end(ch);
    size_t total = whole.size() / ch;
    ASSERT_GT(total, 20000u) << c.file;
    for (size_t n : {(size_t)0, (size_t)1, (size_t)1151, (size_t)1152, (size_t)rate, (size_t)12345, total - 5000}) {
      audio_decoder()->seek((n + 0.5) / rate);
      std::vector<int16_t> part(2000 * ch);
      uint64_t got = 0;
      while (got < 2000) {
        uint64_t r = audio_decoder()->read(part.data() + got * ch, 2000 - got, ch);
        if (r == 0) break;
        got += r;
      }
      ASSERT_EQ(got, 2000u) << c.file << " at " << n;
      int diff = max_difference(part, whole, 0, n * ch);
      EXPECT_LE(diff, c.tolerance) << c.file << " at " << n;
      if (c.tolerance > 0) {
        // Aligned, not merely similar: one sample off is far worse.
        int off_by_one = max_difference(part, whole, 0, (n + 1) * ch);
        EXPECT_GT(off_by_one, 4 * diff + 40) << c.file << " at " << n;
      }
    }
    // Past the end the next read gives nothing.
    audio_decoder()->seek(total / rate + 5);
    int16_t tail[4096 * 2];
    EXPECT_EQ(audio_decoder()->read(tail, 4096, ch), 0u) << c.file;
    audio_decoder()->seek(1e300);
    EXPECT_EQ(audio_decoder()->read(tail, 4096, ch), 0u) << c.file;
    audio_close_file();
  }
}

TEST_F(AudioDecode, ChapterListsOfEverySource) {
  const std::vector<std::pair<double, std::string>> want = {{0.0, "Opening"}, {0.8, "Middle part"}, {1.6, "The end"}};
  for (const char* file : {"chapters-v3.mp3", "chapters-v4.mp3", "chapters.m4b", "chapters-text.m4b", "chapters.flac",
                           "chapters.ogg", "chapters.opus"}) {
    ASSERT_TRUE(audio_open_file((kAudioDir + file).c_str())) << file;
    std::vector<std::pair<double, std::string>> got = chapter_list();
    ASSERT_EQ(got.size(), want.size()) << file;
    for (size_t i = 0; i < want.size(); i++) {
      EXPECT_NEAR(got[i].first, want[i].first, 0.05) << file << " " << i;
      EXPECT_EQ(got[i].second, want[i].second) << file << " " << i;
    }
  }
  EXPECT_EQ(data_.read("/mnt/us/fv/state/audio.chapters"), "0.0\tOpening\n0.8\tMiddle part\n1.6\tThe end\n");
  // "chpl" wins over the text track, and its titles lose their controls.
  ASSERT_TRUE(audio_open_file((kAudioDir + "chpl-controls.m4b").c_str()));
  EXPECT_EQ(chapter_list()[0].second, "Op ning");
  EXPECT_EQ(chapter_list()[1].second, "Middle part");
  // ID3 titles: UTF-16LE with a BOM and a tab, Latin-1, a CHAP without TIT2
  // as the third, UTF-8 with CR LF, UTF-16BE with a pair and a lone half.
  ASSERT_TRUE(audio_open_file((kAudioDir + "id3-titles.mp3").c_str()));
  const std::vector<std::pair<double, std::string>> titles = {
      {0.0, "A B"}, {0.5, "Caf\xC3\xA9"}, {0.9, "Chapter 3"}, {1.2, "Fourth  line"},
      {1.5, "x\xF0\x9F\x98\x80\xEF\xBF\xBDy"}};
  EXPECT_EQ(chapter_list(), titles);
  // An ID3v2.2 tag gives no chapters, and the file still plays; a file
  // without chapters writes an empty list.
  ASSERT_TRUE(audio_open_file((kAudioDir + "id3-v22.mp3").c_str()));
  EXPECT_EQ(audio_chapter_count(), 0);
  EXPECT_EQ(data_.read("/mnt/us/fv/state/audio.chapters"), "");
}

TEST_F(AudioDecode, Id3TagOver32MiBGivesNoChapters) {
  std::string mp3 = read_file(kAudioDir + "chapters-v3.mp3");
  size_t tag = 10 + ((mp3[6] & 127) << 21 | (mp3[7] & 127) << 14 | (mp3[8] & 127) << 7 | (mp3[9] & 127));
  uint32_t size = 0x2000000 + 16;
  std::string big = id3_header(size);
  // A CHAP frame at its start that the walk would find.
  std::string chap = std::string("CHAP\0\0\0\x19\0\0", 10) + std::string("c0\0", 3) + std::string(16, '\0') + "TIT2";
  big.replace(10, chap.size(), chap);
  std::string path = data_.root() + "/big.mp3";
  std::ofstream(path, std::ios::binary) << big << mp3.substr(tag);
  ASSERT_TRUE(audio_open_file(unmapped(path).c_str()));
  EXPECT_EQ(audio_chapter_count(), 0);
  EXPECT_GT(read_to_end(2).size(), 44100u * 2);
}

// A stream that changes rate midway (two encodes joined) is read in each
// part's own format, the change announced to the engine before the first
// frame of the new one; a seek back finds the first format again. The
// decoder must never write the new format into a buffer sized for the old
// (the sequence below is the one that once did, under valgrind or ASan).
TEST_F(AudioDecode, Mp3FormatChangesMidStream) {
  std::string path = kAudioDir + "rate-change.mp3";
  ASSERT_TRUE(audio_open_file(path.c_str()));
  EXPECT_EQ(audio_stream().sample_rate, 44100);
  double length = audio_stream().duration_s;
  const AudioDecoder* d = audio_decoder();
  std::vector<int16_t> pcm(4096 * 2);
  double seconds[2] = {0, 0};  // at 44.1 kHz, at 22.05 kHz
  while (uint64_t n = d->read(pcm.data(), 4096, 2)) {
    int rate = audio_stream().sample_rate;
    ASSERT_TRUE(rate == 44100 || rate == 22050) << rate;
    seconds[rate == 22050] += (double)n / rate;
  }
  EXPECT_NEAR(seconds[0], 1.5, 0.1);
  EXPECT_NEAR(seconds[1], 1.5, 0.1);
  EXPECT_NEAR(length, seconds[0] + seconds[1], 0.1);  // not the first rate's count of every sample
  EXPECT_FALSE(audio_stream_has_failed());
  d->seek(0.31);
  EXPECT_EQ(d->read(pcm.data(), 1000, 2), 1000u);
  EXPECT_EQ(audio_stream().sample_rate, 44100);
  // Mono output of the same: the channel count asked for is what comes.
  d->seek(1.4);
  size_t frames = 0;
  while (uint64_t n = d->read(pcm.data(), 4096, 1)) frames += n;
  EXPECT_GT(frames, 22050u);
  audio_close_file();
  // The input that found the fault, in the order that made it write past
  // its buffer: read to the end, seek to 0.31 s, read 1000 frames. Its tag
  // is followed by 74 bytes that are no frame, so the file as found is not
  // taken for MP3; its frames after them are read here.
  std::string fuzzed = read_file(kAudioDir + "rate-change-fuzzed.mp3");
  EXPECT_FALSE(audio_open_file((kAudioDir + "rate-change-fuzzed.mp3").c_str()));
  ASSERT_GT(fuzzed.size(), 598u);
  data_.write("/tmp/frames.mp3", fuzzed.substr(0, 524) + fuzzed.substr(598));
  ASSERT_TRUE(audio_open_file("/tmp/frames.mp3"));
  d = audio_decoder();
  for (int i = 0; i < 100 && d->read(pcm.data(), 4096, 2) > 0; i++) {
  }
  d->seek(0.31);
  EXPECT_GT(d->read(pcm.data(), 1000, 2), 0u);
}

// An ADTS stream whose channels and rate change midway keeps the format it
// opened with: later frames are resampled and mixed into it, never fed to a
// converter set up for the first ones (the fuzzed input crashed there).
TEST_F(AudioDecode, AacFormatChangesMidStream) {
  std::string path = kAudioDir + "channels-change.aac";
  double theirs = ffmpeg_pcm(path, 1, "", "-ar 22050").size() / 22050.0;
  ASSERT_TRUE(audio_open_file(path.c_str()));
  EXPECT_EQ(audio_stream().sample_rate, 22050);
  EXPECT_EQ(audio_stream().channels, 1);
  EXPECT_NEAR(read_to_end(1).size() / 22050.0, theirs, 0.1);
  EXPECT_FALSE(audio_stream_has_failed());
  ASSERT_TRUE(audio_open_file((kAudioDir + "channels-change-fuzzed.aac").c_str()));
  read_to_end(2);
  audio_decoder()->seek(0.5);
  read_to_end(2);
}

// Ten damaged bytes mid-file (a frame header saying 48 kHz, the bytes after
// it spoiled): the decoder goes on with the next good frame and the file
// lasts as long as ffmpeg finds it.
TEST_F(AudioDecode, Mp3PlaysOnPastADamagedStretch) {
  std::string path = kAudioDir + "damaged.mp3";
  double theirs = ffmpeg_pcm(path, 1).size() / 44100.0;
  ASSERT_TRUE(audio_open_file(path.c_str()));
  std::vector<int16_t> pcm(4096);
  double ours = 0;
  while (uint64_t n = audio_decoder()->read(pcm.data(), 4096, 1)) ours += (double)n / audio_stream().sample_rate;
  EXPECT_NEAR(ours, theirs, 0.1);
  EXPECT_FALSE(audio_stream_has_failed());
}

// Damaged, cut short, empty and non-audio files: the open fails with the
// line on standard error, or what is there plays; never a crash or hang.
TEST_F(AudioDecode, DamagedFiles) {
  struct Case {
    const char* file;
    bool opens;
  } cases[] = {
      {"empty.mp3", false},      {"text.mp3", false},       {"truncated.flac", false},
      {"truncated.opus", false}, {"vorbis-count.ogg", false}, {"truncated.mp3", true},
      {"truncated.m4b", false},  {"missing.mp3", false},    {"no-samples.wav", false},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    bool ok = audio_open_file((kAudioDir + c.file).c_str());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ok, c.opens) << c.file;
    if (ok) {
      EXPECT_LT(read_to_end(2).size(), 44100u * 2 * 3) << c.file;
    } else {
      EXPECT_NE(err.find("fvaudio: cannot decode " + kAudioDir + c.file + "\n"), std::string::npos) << err;
      EXPECT_EQ(audio_decoder(), nullptr) << c.file;
    }
  }
  // A failed open keeps the chapter file of the last good one.
  ASSERT_TRUE(audio_open_file((kAudioDir + "chapters.flac").c_str()));
  EXPECT_FALSE(audio_open_file((kAudioDir + "text.mp3").c_str()));
  EXPECT_EQ(data_.read("/mnt/us/fv/state/audio.chapters"), "0.0\tOpening\n0.8\tMiddle part\n1.6\tThe end\n");
  // Paths the line-based state files could not carry are refused.
  EXPECT_FALSE(audio_open_file("/mnt/us/documents/a\tb.mp3"));
}

// Opening a file opens the engine's output too: the fixture gives it the
// null sink and a data folder of its own.
class AudioProbe : public AudioTest {};

// The player shows a book's length before it ever played, from a probe of
// the file's headers: it must agree with what the decoder reports once the
// book plays, and be 0 (unknown) for what cannot be read.
TEST_F(AudioProbe, LengthBeforePlayingAgreesWithTheDecoder) {
  for (const char* file : {"chapters-v3.mp3", "mono-22050.mp3", "chapters.flac", "chapters.m4b", "chapters.ogg",
                           "chapters.opus", "tone.aac", "quiet.aac", "id3-adts.aac", "s24.wav", "Test Book/10.mp3"}) {
    std::string path = kAudioDir + file;
    ASSERT_TRUE(audio_open_file(path.c_str())) << file;
    double decoded = audio_stream().duration_s;
    audio_close_file();
    ASSERT_GT(decoded, 0) << file;
    // An MP3 without a length header is estimated from its bit rate; an
    // ADTS stream has its frames counted, as its decoder does.
    EXPECT_NEAR(audio_probe_length(path.c_str()), decoded, 0.1) << file;
  }
  for (const char* file : {"empty.mp3", "text.mp3", "no-such-file.mp3"}) {
    EXPECT_EQ(audio_probe_length((kAudioDir + file).c_str()), 0.0) << file;
  }
}

// Before an MP4 or MP3 book plays, its chapter list comes from a probe of
// its headers; it must be the list the decoder gives once it plays.
TEST_F(AudioProbe, ChaptersBeforePlayingAgreeWithTheDecoder) {
  for (const char* file : {"chapters.m4b", "chapters-text.m4b", "chapters-v3.mp3", "chapters-v4.mp3", "chapters.flac",
                           "chapters.ogg", "chapters.opus"}) {
    std::string path = kAudioDir + file;
    ASSERT_TRUE(audio_open_file(path.c_str())) << file;
    std::vector<std::pair<double, std::string>> decoded = chapter_list();
    audio_close_file();
    ASSERT_FALSE(decoded.empty()) << file;
    std::vector<std::pair<double, std::string>> probed;
    int count = audio_probe_chapters(
        path.c_str(),
        [](void* context, double start, const char* title) {
          static_cast<std::vector<std::pair<double, std::string>>*>(context)->emplace_back(start, title);
        },
        &probed);
    ASSERT_EQ(count, (int)decoded.size()) << file;
    ASSERT_EQ(probed.size(), decoded.size()) << file;
    for (size_t i = 0; i < decoded.size(); i++) {
      EXPECT_NEAR(probed[i].first, decoded[i].first, 0.05) << file << " " << i;
      EXPECT_EQ(probed[i].second, decoded[i].second) << file << " " << i;
    }
  }
  auto ignore = [](void*, double, const char*) {};
  // A probe leaves the stream the engine holds alone, chapters and all.
  ASSERT_TRUE(audio_open_file((kAudioDir + "chapters.flac").c_str()));
  audio_decoder()->read(std::vector<int16_t>(2000).data(), 1000, 2);
  EXPECT_EQ(audio_probe_chapters((kAudioDir + "id3-flac.flac").c_str(), ignore, nullptr), 0);
  EXPECT_EQ(audio_probe_chapters((kAudioDir + "chapters.ogg").c_str(), ignore, nullptr), 3);
  EXPECT_EQ(chapter_list().size(), 3u);
  EXPECT_GT(read_to_end(2).size(), 40000u * 2);
  audio_close_file();
  for (const char* file : {"s24.wav", "no-such-file.m4b", "tone.aac", "truncated.opus", "vorbis-count.ogg"}) {
    EXPECT_EQ(audio_probe_chapters((kAudioDir + file).c_str(), ignore, nullptr), 0) << file;
  }
}
