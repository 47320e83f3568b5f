// The player in the real program's window under a virtual X server, with
// SDL's dummy sound driver: an audiobook tapped on the home screen plays,
// keeps playing while the player is left and shows a moving position when it
// is opened again, and closing the window ends the program through its quit
// path with the place saved, which the next start resumes.
//
// PlayerWindow.UnderXvfb re-runs this test program under its own Xvfb with
// the PlayerWindowDriver test; run on its own that one skips.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/protocol.h"
#include "support/program_window.h"
#include "support/read_file.h"
#include "support/run_command.h"
#include "support/temp_dir.h"
#include "support/x11_close.h"
#include "support/xvfb.h"

namespace fs = std::filesystem;

namespace {

// The first row of the home screen as a list.
constexpr int kFirstRowX = 500, kFirstRowY = 400;
constexpr int kPlayX = 540, kPlayY = 900;

// The status fields: position, playing.
bool read_status(const std::string& data, double* position, int* playing) {
  std::string s = read_file(data + "/fv/state/audio.status");
  return std::sscanf(s.c_str(), "%lf %*f %d", position, playing) == 2;
}

template <typename F>
bool wait_for(F done, int ms) {
  for (int waited = 0; waited < ms; waited += 50) {
    if (done()) return true;
    pause_ms(50);
  }
  return done();
}

// Starts the program, opens the first row's player and taps Play.
bool start_and_play(ProgramWindow& p, const std::string& data) {
  if (!p.start(data, {}, {"SDL_AUDIODRIVER=dummy"}) || !p.find_window(kWindowSettleMs)) return false;
  if (!p.wait_first_screen() || !p.tap_and_settle(kFirstRowX, kFirstRowY)) return false;
  return p.tap(kPlayX, kPlayY);
}

TEST(PlayerWindowDriver, PlaysLeavesComesBackAndKeepsThePlaceOverAQuit) {
  if (!getenv("FOLIVEX_PLAYER_WINDOW_DRIVER")) GTEST_SKIP() << "runs under its own Xvfb only";
  TempDir tmp("player-window");
  ASSERT_TRUE(tmp.created());
  std::string data = tmp.path("data");
  fs::create_directories(data + "/documents");
  fs::create_directories(data + "/fv/state");
  std::string out;
  ASSERT_EQ(run_command("sox -n -r 8000 -b 16 -c 1 '" + data + "/documents/Long Tone.wav' synth 600 sine 440", &out), 0)
      << out;
  // The home screen as a list of audiobooks, so the book is the first row.
  std::ofstream(data + "/fv/state/ui.txt") << "grid=0\nfilter=3\n";
  ProgramWindow p;
  ASSERT_TRUE(start_and_play(p, data));
  double first = 0, later = 0;
  int playing = 0;
  ASSERT_TRUE(wait_for([&] { return read_status(data, &first, &playing) && playing == 1; }, kWindowSettleMs))
      << read_file(data + "/fv/folivex.log");
  // Pause, and Play again.
  ASSERT_TRUE(p.tap(kPlayX, kPlayY));
  EXPECT_TRUE(wait_for([&] { return read_status(data, &first, &playing) && playing == 0; }, kWindowSettleMs));
  ASSERT_TRUE(p.tap(kPlayX, kPlayY));
  EXPECT_TRUE(wait_for([&] { return read_status(data, &first, &playing) && playing == 1; }, kWindowSettleMs));
  // Skip forward, then leave the player while it plays and come back.
  ASSERT_TRUE(p.tap(860, kPlayY));
  EXPECT_TRUE(
      wait_for([&] { return read_status(data, &later, &playing) && later >= first + 29; }, kWindowSettleMs));
  ASSERT_TRUE(p.tap_and_settle(100, 160));
  // It goes on playing while the player is not shown.
  double away = later;
  EXPECT_TRUE(wait_for([&] { return read_status(data, &later, &playing) && later > away + 1; }, kWindowSettleMs));
  ASSERT_TRUE(p.tap_and_settle(kFirstRowX, kFirstRowY));
  EXPECT_TRUE(read_status(data, &later, &playing));
  EXPECT_EQ(playing, 1);
  EXPECT_GT(later, first + 30);
  // Closing the window: the quit path stops the engine, which saves the place.
  ASSERT_TRUE(x11_send_close_request(p.window));
  EXPECT_EQ(p.wait_exit(kWindowSettleMs), 0);
  char pos[512];
  audio_resume_path(pos, sizeof pos, "/mnt/us/documents/Long Tone.wav");
  std::string saved = read_file(data + std::string(pos).substr(7));
  ASSERT_FALSE(saved.empty());
  EXPECT_TRUE(read_status(data, &later, &playing));
  EXPECT_EQ(playing, 0);
  // The next start resumes there.
  ProgramWindow again;
  ASSERT_TRUE(start_and_play(again, data));
  std::string line = "fvaudio: resume at " + saved.substr(0, saved.size() - 1) + "s";
  EXPECT_TRUE(wait_for([&] { return read_file(data + "/fv/folivex.log").find(line) != std::string::npos; },
                       kWindowSettleMs))
      << line << "\n" << read_file(data + "/fv/folivex.log");
  ASSERT_TRUE(x11_send_close_request(again.window));
  EXPECT_EQ(again.wait_exit(kWindowSettleMs), 0);
}

TEST(PlayerWindow, UnderXvfb) {
  std::string out;
  ASSERT_EQ(run_command("command -v Xvfb && command -v xdotool && command -v sox", &out), 0)
      << "Xvfb, xdotool or sox is missing: " << out;
  VirtualDisplay display;
  ASSERT_TRUE(display.start()) << "Xvfb did not start";
  // Real-time output (SDL's dummy driver), whatever the tests before set.
  std::string command = "env -u AUDIO_NULL -u AUDIO_RAW FOLIVEX_PLAYER_WINDOW_DRIVER=1 DISPLAY=:" + std::to_string(display.number) + " '" +
                        self_path() + "' --gtest_filter='PlayerWindowDriver.*'";
  int status = run_bounded(command, 120, &out);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

}  // namespace
