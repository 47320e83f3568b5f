// The player's screenshots ("--screen audio", "audiochapters",
// "audiobookmarks", "audiospeed", "audiotimer") read back with tesseract.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/bookmarks.h"
#include "audio/player.h"
#include "audio_fixture.h"
#include "support/run_command.h"
#include "support/screen_png.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

class PlayerScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(run_output("command -v tesseract").empty()) << "tesseract is missing";
    ASSERT_TRUE(tmp_.created());
    data_ = tmp_.path("data");
    fs::create_directories(data_ + "/documents/Test Book");
    fs::create_directories(data_ + "/fv/state");
    for (const char* n : {"1.mp3", "10.mp3", "2.mp3"}) {
      fs::copy_file(kAudioDir + "Test Book/" + n, data_ + "/documents/Test Book/" + n);
    }
  }
  void write(const std::string& rel, const std::string& text) { std::ofstream(data_ + "/" + rel) << text; }
  // The whole screen's text, and each button's label on its own (the
  // recogniser skips text inside frames on a whole page).
  std::string shoot(const std::string& name, const std::string& file = "") {
    std::string png = tmp_.path(name + ".png");
    std::string out = folivex_screen(data_, name, png, file.empty() ? "" : "'" + file + "'");
    EXPECT_EQ(out.find("[exit"), std::string::npos) << out;
    GreyImage img = load_grey_png(png);
    EXPECT_FALSE(img.empty()) << name;
    if (img.empty()) return "";
    std::string text = ocr_rect(img, 0, 0, img.w, img.h, tmp_.path("ocr.png"));
    if (name == "audio") {
      const int pitch = (img.w - 96) / 3;
      const int tops[3] = {826, 996, 1124}, heights[3] = {150, 112, 112};
      for (int r = 0; r < 3; r++) {
        for (int k = 0; k < (r == 2 ? 2 : 3); k++) {
          text += "\n" + ocr_rect(img, 54 + k * pitch + 8, tops[r] + 8, 54 + (k + 1) * pitch - 20, tops[r] + heights[r] - 8,
                                   tmp_.path("ocr.png"));
        }
      }
    }
    return text;
  }
  static void expect_all(const std::string& text, const std::vector<std::string>& words) {
    for (const std::string& w : words) EXPECT_NE(text.find(w), std::string::npos) << "\"" << w << "\" in:\n" << text;
  }
  TempDir tmp_{"player-screens"};
  std::string data_;
};

}  // namespace

TEST_F(PlayerScreens, PlayerOfAPartThatPlays) {
  write("fv/state/settings.txt", "speed=150\n");
  write("fv/state/audio.status", "12.0 20.0 1 22050 1 0\n/mnt/us/documents/Test Book/10.mp3\n");
  std::string text = shoot("audio", data_ + "/documents/Test Book/10.mp3");
  // Parts in natural order: 1.mp3, 2.mp3, 10.mp3.
  expect_all(text, {"Audiobook", "Part 3 of 3", "0:00:12 / 0:00:20", "Speed 150%", "Pause", "Parts", "Bookmarks",
                    "Timer", "Stop"});
  // The error under the buttons.
  write("fv/state/audio.err", "cannot-decode\n");
  text = shoot("audio", data_ + "/documents/Test Book/10.mp3");
  expect_all(text, {"This file could not be played.", "damaged or copy-protected."});
  // The error is the file's whose output failed: the status names it.
  write("fv/state/audio.status", "3.0 20.0 0 22050 1 0\n/mnt/us/documents/Sample Audiobook.mp3\n");
  write("fv/state/audio.err", "no-output\n");
  expect_all(shoot("audio"), {"No sound output was found", "Your place is saved.", "Sample Audiobook", "Play"});
}

// A folder's only recording is the book the library lists under the
// folder's name: the player's title and placeholder say so too.
TEST_F(PlayerScreens, AFoldersOnlyRecordingIsTitledAsTheLibraryListsIt) {
  fs::create_directories(data_ + "/documents/Harbour Tales");
  fs::copy_file(kAudioDir + "Test Book/1.mp3", data_ + "/documents/Harbour Tales/track.mp3");
  std::string text = shoot("audio", data_ + "/documents/Harbour Tales/track.mp3");
  expect_all(text, {"Audiobook", "Harbour Tales", "Play"});
  EXPECT_EQ(text.find("track"), std::string::npos) << text;
}

// A book that never played shows its length at once, also while another
// book plays (the engine's status only knows the file it plays).
TEST_F(PlayerScreens, ABookNeverPlayedShowsItsLength) {
  std::string book = data_ + "/documents/Test Book/10.mp3";
  expect_all(shoot("audio", book), {"Part 1", "0:00:00 / 0:00:20", "Play"});
  write("fv/state/audio.status", "3.0 5.0 1 22050 1 0\n/mnt/us/documents/Other.mp3\n");
  expect_all(shoot("audio", book), {"Part 1", "0:00:00 / 0:00:20", "Play"});
}

// A book that never played offers the chapters of its headers, also while
// another book plays: MP3 frames, and the chapter comments of FLAC, Vorbis
// and Opus as the engine would read them.
TEST_F(PlayerScreens, ChaptersOfABookNeverPlayed) {
  fs::copy_file(kAudioDir + "Test Book/1.mp3", data_ + "/documents/single.mp3");
  write("fv/state/audio.status", "3.0 5.0 1 22050 1 0\n/mnt/us/documents/Other.mp3\n");
  write("fv/state/audio.chapters", "0.0\tOther opening\n");
  std::string list = shoot("audiochapters", data_ + "/documents/single.mp3");
  expect_all(list, {"Chapters", "0:00:00 Part 1 begins", "0:00:10 Part 1 ends"});
  EXPECT_EQ(list.find("Other opening"), std::string::npos) << list;
  for (const char* file : {"chapters.flac", "chapters.ogg", "chapters.opus"}) {
    fs::copy_file(kAudioDir + file, data_ + "/documents/" + file);
    list = shoot("audiochapters", data_ + "/documents/" + file);
    expect_all(list, {"Chapters", "0:00:00 Opening", "Middle part", "0:00:01 The end"});
    EXPECT_EQ(list.find("Other opening"), std::string::npos) << file << ": " << list;
  }
}

TEST_F(PlayerScreens, ChaptersBookmarksAndMenus) {
  std::string m4b = data_ + "/documents/Four.m4b";
  std::string meta = tmp_.path("chapters.txt");
  std::ofstream(meta) << ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=2000\ntitle=Arrival\n"
                         "[CHAPTER]\nTIMEBASE=1/1000\nSTART=2000\nEND=4000\ntitle=The Storm\n"
                         "[CHAPTER]\nTIMEBASE=1/1000\nSTART=4000\nEND=6000\ntitle=Harbour Lights\n"
                         "[CHAPTER]\nTIMEBASE=1/1000\nSTART=6000\nEND=8000\ntitle=Going Home\n";
  std::string out;
  ASSERT_EQ(run_command("ffmpeg -v error -f lavfi -i 'sine=frequency=300:sample_rate=16000:duration=8' -i '" + meta +
                            "' -map 0:a -map_chapters 1 -c:a aac -b:a 16k '" + m4b + "'",
                        &out),
            0)
      << out;
  expect_all(shoot("audiochapters", m4b), {"Chapters", "0:00:00 Arrival", "0:00:02 The Storm",
                                           "0:00:04 Harbour Lights", "0:00:06 Going Home"});
  fs::copy_file(kAudioDir + "s24.wav", data_ + "/documents/plain.wav");
  expect_all(shoot("audiochapters", data_ + "/documents/plain.wav"), {"This audiobook has no chapters."});
  // The folder's bookmarks, under the add row.
  char file[128];
  audio_bookmark_path(file, sizeof file, "/mnt/us/documents/Test Book", 27);
  write(std::string(file).substr(8), "75.0\t1.mp3\n3725.5\t2.mp3\n");
  expect_all(shoot("audiobookmarks", data_ + "/documents/Test Book/2.mp3"),
             {"Bookmarks", "Add a bookmark at 0:00:00", "0:01:15 1", "1:02:05 2"});
  expect_all(shoot("audiospeed"), {"Speed", "75%", "100%", "125%", "150%", "175%", "200%", "250%"});
  expect_all(shoot("audiotimer"), {"Sleep timer", "Off", "5 min", "15 min", "30 min", "45 min", "60 min", "90 min"});
}
