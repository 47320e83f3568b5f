// The audiobook player: its tap bands, time and status parsing, parts of a
// folder audiobook and their part file, bookmarks, the speed and timer
// menus, and a whole scripted session on the test platform against a
// running engine (null sink, 50 times real time).
#include <gtest/gtest.h>
#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/main_loop.h"
#include "audio/engine.h"
#include "audio/menus.h"
#include "audio/parts.h"
#include "audio/bookmarks.h"
#include "audio/player.h"
#include "audio/protocol.h"
#include "audio_fixture.h"
#include "book/audiobook_folders.h"
#include "book/position.h"
#include "book/scan.h"
#include "display/framebuffer.h"
#include "library/home.h"
#include "library/records.h"
#include "library/view.h"
#include "platform/atomic_file.h"
#include "platform/platform.h"
#include "state/settings.h"
#include "support/run_command.h"
#include "support/screen_png.h"
#include "ui/app_state.h"
#include "ui/ui_state.h"

namespace fs = std::filesystem;

namespace {

const std::string kBookDir = kAudioDir + "Test Book/";

// The player on the test platform over a fresh data folder with the
// fixtures, taps scripted on the fake clock.
class Player : public AudioTest {
 protected:
  void SetUp() override {
    AudioTest::SetUp();
    audio_keep_running = 0;
    ASSERT_TRUE(display_init(true));
    settings_defaults(&settings());
    ui_state_reset();
    platform_test_begin();
    unsetenv("FOLIVEX_DOCS");
    scan_cache_reset();
  }
  void TearDown() override {
    audio_engine_stop();
    platform_test_end();
    AudioTest::TearDown();
  }
  void copy_in(const std::string& from, const std::string& to) {
    fs::create_directories(fs::path(data_.host("/mnt/us/documents/" + to)).parent_path());
    fs::copy_file(from, data_.host("/mnt/us/documents/" + to));
  }
  void rescan() {
    scan_cache_reset();
    library_rescan();
  }
  int64_t entry(const std::string& device_path) {
    for (uint64_t i = 0; i < library_scan_count(); i++) {
      if (device_path == library_scan_entries()[i].path) return (int64_t)i;
    }
    return -1;
  }
  // A 40 ms tap 100 ms after the previous scripted event.
  void tap(int x, int y) {
    t_ += 100;
    platform_test_script(t_, kInputTouchDown, x, y);
    platform_test_script(t_ + 40, kInputTouchUp, x, y);
    t_ += 40;
  }
  void leave() { tap(60, 150); }
  // Runs the player over the scripted taps, which end by leaving it.
  void run(const std::string& path) {
    platform_test_begin();
    t_ = 0;
    script_();
    audiobook_screen(path.c_str(), path.size());
    EXPECT_EQ(platform_test_remaining(), 0);
    EXPECT_EQ(platform_test_ran_dry(), 0);
  }
  std::function<void()> script_ = [] {};
  double t_ = 0;
  PlayerStatus status() {
    PlayerStatus s;
    audio_status_read(&s);
    return s;
  }
  static int row_y(int row) { return 226 + row * 140 + 70; }
  // Shows the player on path and leaves it: the book's record then reads
  // record, and the time line drew time.
  void visit_and_expect(const std::string& path, const char* record, const std::string& time) {
    script_ = [&] { leave(); };
    run(path);
    char text[32];
    EXPECT_STREQ(library_status_text(path.c_str(), text, sizeof text), record);
    std::string time_line = ocr_framebuffer(40, 650, 1072, 710, data_.root() + "/ocr.png");
    EXPECT_NE(time_line.find(time), std::string::npos) << time_line;
  }
};

}  // namespace

TEST(AudioPlayerHit, TapBands) {
  const int w = 1072;  // P = 325
  struct Case {
    int x, y;
    PlayerTap want;
  } cases[] = {
      {500, 225, kPlayerTapLeave},   {47, 900, kPlayerTapNone},      {48, 900, kPlayerTapBack30},
      {372, 900, kPlayerTapBack30},  {373, 900, kPlayerTapPlay},     {698, 900, kPlayerTapForward30},
      {1023, 900, kPlayerTapNone},   {500, 820, kPlayerTapNone},     {500, 821, kPlayerTapPlay},
      {500, 983, kPlayerTapPlay},    {500, 984, kPlayerTapNone},     {500, 990, kPlayerTapNone},
      {500, 991, kPlayerTapBookmarks}, {10, 991, kPlayerTapList},    {1060, 1000, kPlayerTapSpeed},
      {500, 1115, kPlayerTapBookmarks}, {47, 1116, kPlayerTapTimer}, {500, 1116, kPlayerTapStop},
      {900, 1241, kPlayerTapNone},   {500, 1242, kPlayerTapNone},
  };
  for (const Case& c : cases) EXPECT_EQ(audio_player_hit(c.x, c.y, w), c.want) << c.x << "," << c.y;
}

TEST(AudioPlayerText, TimesLabelsAndSeeks) {
  struct Case {
    double seconds;
    const char* want;
  } cases[] = {{307, "0:05:07"}, {43200, "12:00:00"}, {-5, "0:00:00"}, {59.99, "0:00:59"},
               {NAN, "0:00:00"}, {1e300, "99999:59:59"}, {3599.5, "0:59:59"}};
  for (const Case& c : cases) {
    char out[32];
    EXPECT_STREQ(audio_format_time(out, sizeof out, c.seconds), c.want) << c.seconds;
  }
  char row[16];
  EXPECT_STREQ(audio_join_labels(row, sizeof row, "0:01:00", "Intro"), "0:01:00   Intro");
  EXPECT_STREQ(audio_join_labels(row, sizeof row, "0:01:00", "Introduction"), "");
  char seek[48];
  EXPECT_STREQ(audio_seekto_format(seek, 61.25), "seekto:61.2");
}

TEST_F(Player, StatusReading) {
  struct Case {
    const char* text;
    double position, duration;
    bool playing;
    int64_t sleep;
    const char* path;
  } cases[] = {
      {"12.5 600.0 1 44100 2 900\n/mnt/us/documents/a.m4b\n", 12.5, 600, true, 900, "/mnt/us/documents/a.m4b"},
      {"12.5   600.0  1 44100 2 0\n/x\n", 12.5, 600, true, 0, "/x"},
      {"12.5 600.0 0 44100 2 0\n/x\n", 12.5, 600, false, 0, "/x"},
      {"12.5 600.0 10 44100 2 0\n/x\n", 12.5, 600, false, 0, "/x"},
      {"12.5\n", 12.5, 0, false, 0, ""},
      {"nan inf 1\n/x", 0, 0, true, 0, "/x"},
      {"", 0, 0, false, 0, ""},
  };
  for (const Case& c : cases) {
    data_.write(kAudioStatusPath, c.text);
    PlayerStatus s = status();
    EXPECT_DOUBLE_EQ(s.position_s, c.position) << c.text;
    EXPECT_DOUBLE_EQ(s.duration_s, c.duration) << c.text;
    EXPECT_EQ(s.playing, c.playing) << c.text;
    EXPECT_EQ(s.sleep_left_s, c.sleep) << c.text;
    EXPECT_STREQ(s.path, c.path) << c.text;
  }
  // A playing status older than 5 s is not playing.
  data_.write(kAudioStatusPath, "1.0 2.0 1 8000 1 0\n/x\n");
  struct utimbuf old;
  old.actime = old.modtime = time(nullptr) - 6;
  utime(data_.host(kAudioStatusPath).c_str(), &old);
  EXPECT_FALSE(status().playing);
  fs::remove(data_.host(kAudioStatusPath));
  EXPECT_EQ(status().path[0], '\0');
}

TEST_F(Player, PartsOfAFolder) {
  copy_in(kBookDir + "1.mp3", "Test Book/1.mp3");
  copy_in(kBookDir + "10.mp3", "Test Book/10.mp3");
  copy_in(kBookDir + "2.mp3", "Test Book/2.mp3");
  copy_in(kAudioDir + "mono-22050.mp3", "a.mp3");
  copy_in(kAudioDir + "mono-22050.mp3", "b.mp3");
  copy_in(kAudioDir + "mono-22050.mp3", "Mixed/only.mp3");
  copy_in(std::string(FOLIVEX_TEST_DIR) + "/fixtures/books/alice-in-wonderland.epub", "Mixed/book.epub");
  rescan();
  size_t n = 0;
  // Loose files in documents and a folder with one audio file are single books.
  for (const char* single : {"/mnt/us/documents/a.mp3", "/mnt/us/documents/b.mp3", "/mnt/us/documents/Mixed/only.mp3"}) {
    ASSERT_GE(entry(single), 0) << single;
    EXPECT_EQ(audiobook_folder_of((uint64_t)entry(single), &n), nullptr) << single;
    EXPECT_EQ(audio_player_open(single, std::strlen(single)), 0) << single;
  }
  std::string one = "/mnt/us/documents/Test Book/1.mp3";
  ASSERT_EQ(audio_player_open(one.c_str(), one.size()), 3);
  EXPECT_STREQ(audio_player_part(0), "/mnt/us/documents/Test Book/1.mp3");
  // Natural order: "2" before "10".
  EXPECT_STREQ(audio_player_part(1), "/mnt/us/documents/Test Book/2.mp3");
  EXPECT_STREQ(audio_player_part(2), "/mnt/us/documents/Test Book/10.mp3");
  EXPECT_STREQ(audio_player_shown(), "/mnt/us/documents/Test Book/1.mp3");
  // The part file picks the current part; one naming a part that left the
  // folder is ignored.
  audio_part_save("/mnt/us/documents/Test Book/2.mp3", 33);
  char part[64];
  audio_part_path(part, sizeof part, "/mnt/us/documents/Test Book", 27);
  EXPECT_EQ(data_.read(part), "/mnt/us/documents/Test Book/2.mp3");
  audio_player_open(one.c_str(), one.size());
  EXPECT_STREQ(audio_player_shown(), "/mnt/us/documents/Test Book/2.mp3");
  data_.write(part, "/mnt/us/documents/Test Book/10.mp3 \r\n\n");
  audio_player_open(one.c_str(), one.size());
  EXPECT_STREQ(audio_player_shown(), "/mnt/us/documents/Test Book/10.mp3");
  data_.write(part, "/mnt/us/documents/Test Book/gone.mp3");
  audio_player_open(one.c_str(), one.size());
  EXPECT_STREQ(audio_player_shown(), "/mnt/us/documents/Test Book/1.mp3");
  // A failed write keeps the old file; a path with a tab is never written.
  data_.write(part, "/mnt/us/documents/Test Book/2.mp3");
  atomic_file_fail_next(kAtomicFailWrite);
  audio_part_save("/mnt/us/documents/Test Book/1.mp3", 33);
  EXPECT_EQ(data_.read(part), "/mnt/us/documents/Test Book/2.mp3");
  audio_part_save("/mnt/us/documents/Test Book/a\tb.mp3", 35);
  EXPECT_EQ(data_.read(part), "/mnt/us/documents/Test Book/2.mp3");
  // A prefix first.
  copy_in(kBookDir + "1.mp3", "Test Book/1.mp3x.mp3");
  rescan();
  ASSERT_EQ(audio_player_open(one.c_str(), one.size()), 4);
  EXPECT_STREQ(audio_player_part(0), "/mnt/us/documents/Test Book/1.mp3");
  EXPECT_STREQ(audio_player_part(1), "/mnt/us/documents/Test Book/1.mp3x.mp3");
}

// Choosing in the menus saves settings.txt and leaves the command for the
// engine, whether or not one runs.
TEST_F(Player, SpeedAndTimerMenus) {
  struct Case {
    void (*menu)();
    int row;
    const char* setting;
    const char* command;
  } cases[] = {
      {audio_speed_menu, 3, "speed=150", "speed:150\n"}, {audio_speed_menu, 1, "speed=100", "speed:100\n"},
      {audio_timer_menu, 2, "sleeptimer=15", "timer:900\n"}, {audio_timer_menu, 0, "sleeptimer=0", "timer:0\n"},
  };
  for (const Case& c : cases) {
    platform_test_begin();
    t_ = 0;
    tap(500, row_y(c.row));
    c.menu();
    EXPECT_NE(data_.read("/mnt/us/fv/state/settings.txt").find(c.setting), std::string::npos) << c.setting;
    EXPECT_EQ(data_.read(kAudioCmdPath), c.command);
  }
  // Back changes nothing.
  fs::remove(data_.host(kAudioCmdPath));
  platform_test_begin();
  t_ = 0;
  leave();
  audio_speed_menu();
  EXPECT_FALSE(data_.exists(kAudioCmdPath));
  EXPECT_EQ(settings().speed, 100);
}

TEST_F(Player, BookmarkLimitRemovalAndMissingPart) {
  copy_in(kBookDir + "1.mp3", "Test Book/1.mp3");
  copy_in(kBookDir + "10.mp3", "Test Book/10.mp3");
  rescan();
  std::string one = "/mnt/us/documents/Test Book/1.mp3";
  char file[128];
  audio_bookmark_path(file, sizeof file, "/mnt/us/documents/Test Book", 27);
  std::string forty;
  for (int i = 0; i < 40; i++) forty += std::to_string(i) + ".0\t1.mp3\n";
  data_.write(file, forty);
  auto lines = [&] {
    std::string text = data_.read(file);
    return (int)std::count(text.begin(), text.end(), '\n');
  };
  // The 41st is refused (its toast), the file stays.
  script_ = [&] {
    tap(500, 1050);        // Bookmarks
    tap(500, row_y(0));    // Add a bookmark at ...
    t_ += 2300;            // the toast's wait runs out
    leave();
  };
  run(one);
  EXPECT_EQ(lines(), 40);
  // Remove the first, then adding works again.
  script_ = [&] {
    tap(500, 1050);
    tap(500, row_y(1));  // 0:00:00   1
    tap(500, row_y(1));  // Remove this bookmark
    tap(500, row_y(0));  // Add a bookmark at ...
    t_ += 1300;
    leave();
  };
  run(one);
  EXPECT_EQ(lines(), 40);
  EXPECT_EQ(data_.read(file).substr(0, 8), "1.0\t1.mp");
  EXPECT_NE(data_.read(file).find("\n0.0\t1.mp3\n"), std::string::npos);  // nothing plays here: 0.0
  // A bookmark whose part left the folder: its toast, no engine.
  data_.write(file, "5.0\tgone.mp3\n");
  script_ = [&] {
    tap(500, 1050);
    tap(500, row_y(1));
    tap(500, row_y(0));  // Go there
    t_ += 2300;
    leave();
  };
  run(one);
  EXPECT_FALSE(audio_engine_running);
  EXPECT_FALSE(data_.exists(kAudioStatusPath));
}

// The bookmark file is one bookmark a line, "position<TAB>name": a part
// whose name holds a TAB, CR or LF gets no bookmark, and the file keeps the
// bookmarks it had, byte for byte.
TEST_F(Player, BookmarkNameThatWouldBreakTheFile) {
  copy_in(kBookDir + "1.mp3", "Test Book/1.mp3");
  char file[128];
  audio_bookmark_path(file, sizeof file, "/mnt/us/documents/Test Book", 27);
  const std::string saved = "5.0\t1.mp3\n12.5\t1.mp3\n";
  struct Case {
    const char* what;
    char c;
  } cases[] = {{"TAB", '\t'}, {"CR", '\r'}, {"LF", '\n'}};
  for (const Case& c : cases) {
    // "0..." sorts first, so it is the part the player shows.
    const std::string odd = std::string("Test Book/0") + c.c + "intro.mp3";
    copy_in(kBookDir + "2.mp3", odd);
    rescan();
    const std::string path = "/mnt/us/documents/" + odd;
    ASSERT_EQ(audio_player_open(path.c_str(), path.size()), 2) << c.what;
    ASSERT_STREQ(audio_player_shown(), path.c_str()) << c.what;
    data_.write(file, saved);
    script_ = [&] {
      tap(500, 1050);      // Bookmarks
      tap(500, row_y(0));  // Add a bookmark at ...
      t_ += 2300;          // the message saying it cannot be kept
      leave();
    };
    run(path);
    fs::remove(data_.host("/mnt/us/documents/" + odd));
    EXPECT_EQ(data_.read(file), saved) << c.what;
    static AudioBookmarks list;
    audio_bookmarks_read("/mnt/us/documents/Test Book", 27, &list);
    EXPECT_EQ(list.count, 2) << c.what;
    if (list.count < 2) continue;
    EXPECT_DOUBLE_EQ(list.position[0], 5.0) << c.what;
    EXPECT_DOUBLE_EQ(list.position[1], 12.5) << c.what;
    EXPECT_STREQ(list.name[1], "1.mp3") << c.what;
  }
}

// While one book plays, another book's player neither moves the playing
// book (its skips, its chapter list) nor offers the playing book's chapters
// as its own, and shows its own saved place; a start that fails leaves no
// chapters of the file before.
TEST_F(Player, AnotherBookPlaying) {
  std::string out;
  ASSERT_EQ(run_command("sox -n -r 8000 -b 16 -c 1 '" + data_.host("/mnt/us/documents/a.wav") + "' synth 200 sine 440",
                        &out),
            0)
      << out;
  copy_in(kBookDir + "1.mp3", "b.mp3");
  data_.write("/mnt/us/documents/c.mp3", "not audio");
  rescan();
  const std::string a = "/mnt/us/documents/a.wav", b = "/mnt/us/documents/b.mp3";
  ASSERT_TRUE(audio_engine_start(a.c_str(), 100, 50.0, 0, false));
  ASSERT_TRUE(wait_until([&] { return status().playing && a == status().path; }));
  audio_cmd_send("pause");
  ASSERT_TRUE(wait_until([&] { return !status().playing && !data_.exists(kAudioCmdPath); }));
  double paused = status().position_s;
  data_.write(kAudioChaptersPath, "0.0\tOpening\n120.0\tLater\n");  // as the engine wrote them for a.wav
  script_ = [&] {
    tap(180, 900);       // -30s
    tap(860, 900);       // +30s
    tap(180, 1050);      // Chapters: b.mp3's own list, not a.wav's
    leave();             // ... left without a choice
    leave();
  };
  run(b);
  EXPECT_FALSE(data_.exists(kAudioCmdPath)) << data_.read(kAudioCmdPath);
  PlayerStatus s = status();
  EXPECT_EQ(a, s.path);
  EXPECT_DOUBLE_EQ(s.position_s, paused);
  EXPECT_TRUE(audio_engine_running);
  // b.mp3's own saved place is what its player shows, and what it bookmarks.
  char pos[kAudioPosPathSize];
  audio_resume_path(pos, sizeof pos, b.c_str());
  data_.write(pos, "12.5\n");
  script_ = [&] {
    tap(500, 1050);      // Bookmarks
    tap(500, row_y(0));  // Add a bookmark at 0:00:12
    t_ += 1300;
    leave();
  };
  run(b);
  char marks[128];
  audio_bookmark_path(marks, sizeof marks, b.c_str(), b.size());
  EXPECT_EQ(data_.read(marks), "12.5\tb.mp3\n");
  std::string line = ocr_framebuffer(40, 650, 1072, 710, data_.root() + "/ocr.png");
  // ... with b.mp3's own length (from its headers), not a.wav's.
  EXPECT_NE(line.find("0:00:12 / 0:00:20"), std::string::npos) << line;
  // Play on a file that cannot be decoded: no chapters are left to offer.
  const std::string c = "/mnt/us/documents/c.mp3";
  script_ = [&] {
    tap(540, 900);  // Play
    leave();
  };
  run(c);
  EXPECT_EQ(data_.read(kAudioErrPath), "cannot-decode\n");
  EXPECT_FALSE(data_.exists(kAudioChaptersPath));
  std::string error = ocr_framebuffer(40, 1250, 1072, 1400, data_.root() + "/ocr.png");
  EXPECT_NE(error.find("could not be played"), std::string::npos) << error;
  // That failure is c.mp3's: b.mp3's player does not show it.
  script_ = [&] { leave(); };
  run(b);
  error = ocr_framebuffer(40, 1250, 1072, 1400, data_.root() + "/ocr.png");
  EXPECT_EQ(error.find("could not"), std::string::npos) << error;
}

// A book that arrives while the player shows (a drop, a copy, a finished
// download) is listed at once; the player stays, on the part it showed,
// with its parts looked up again in the new scan.
TEST_F(Player, BooksArrivingWhileItShows) {
  for (const char* n : {"1.mp3", "2.mp3"}) copy_in(kBookDir + n, std::string("Test Book/") + n);
  rescan();
  copy_in(kBookDir + "10.mp3", "Test Book/10.mp3");
  copy_in(kBookDir + "1.mp3", "0 first.mp3");  // sorts before the parts: their indexes move
  const std::string dir = "/mnt/us/documents/Test Book/";
  char part[64];
  audio_part_path(part, sizeof part, (dir.substr(0, dir.size() - 1)).c_str(), dir.size() - 1);
  data_.write(part, dir + "2.mp3");
  script_ = [&] {
    platform_test_script(t_ += 100, kInputDocumentsChanged, 0, 0);
    tap(180, 1050);      // Parts: now three
    tap(500, row_y(2));  // 10.mp3, after 2.mp3
    leave();
  };
  run(dir + "1.mp3");
  EXPECT_GE(entry("/mnt/us/documents/0 first.mp3"), 0);
  ASSERT_TRUE(wait_until([&] { return dir + "10.mp3" == status().path; })) << status().path;
  EXPECT_STREQ(audio_player_shown(), (dir + "10.mp3").c_str());
}

// The whole road: an M4B from the home screen (play, third chapter, -30 s
// and +30 s, 150 % and 15 min, a bookmark and back to it), then the folder
// book "Test Book" (part 1 to its end, part 2 shown and recorded, part 3
// picked), and a fresh visit that shows part 3 and resumes it.
TEST_F(Player, ScriptedSession) {
  std::string m4b = data_.host("/mnt/us/documents/Long.m4b");
  std::string meta = data_.root() + "/chapters.txt";
  data_.write("/mnt/us/chapters.txt",
              ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=300000\ntitle=One\n"
              "[CHAPTER]\nTIMEBASE=1/1000\nSTART=300000\nEND=600000\ntitle=Two\n"
              "[CHAPTER]\nTIMEBASE=1/1000\nSTART=600000\nEND=900000\ntitle=Three\n"
              "[CHAPTER]\nTIMEBASE=1/1000\nSTART=900000\nEND=1200000\ntitle=Four\n");
  std::string out;
  ASSERT_EQ(run_command("ffmpeg -v error -f lavfi -i 'sine=frequency=300:sample_rate=16000:duration=1200' -i '" +
                            meta + "' -map 0:a -map_chapters 1 -ac 1 -c:a aac -b:a 16k -brand 'M4B ' '" + m4b + "'",
                        &out),
            0)
      << out;
  for (const char* n : {"1.mp3", "10.mp3", "2.mp3"}) copy_in(kBookDir + n, std::string("Test Book/") + n);
  rescan();
  const std::string book = "/mnt/us/documents/Long.m4b";
  ASSERT_GE(entry(book), 0);
  auto status_is = [&](const std::string& path, double from, double to) {
    return wait_until([&] {
      PlayerStatus s = status();
      return path == s.path && s.position_s >= from && s.position_s <= to;
    });
  };
  // Play from the home screen.
  platform_test_begin();
  t_ = 0;
  tap(540, 900);
  leave();
  library_open_entry((uint64_t)entry(book));
  EXPECT_EQ(platform_test_remaining(), 0);
  ASSERT_TRUE(wait_until([&] { return status().playing && book == status().path; }));
  // The third chapter: the status lands at its start.
  script_ = [&] {
    tap(180, 1050);
    tap(500, row_y(2));
    leave();
  };
  run(book);
  ASSERT_TRUE(status_is(book, 600.0, 660.0)) << status().position_s;
  // Pause, then -30 s and +30 s move the paused place.
  script_ = [&] {
    tap(540, 900);
    leave();
  };
  run(book);
  ASSERT_TRUE(wait_until([&] { return !status().playing && !data_.exists(kAudioCmdPath); }));
  double paused = status().position_s;
  script_ = [&] {
    tap(180, 900);
    leave();
  };
  run(book);
  EXPECT_TRUE(status_is(book, paused - 30.05, paused - 29.95)) << status().position_s;
  script_ = [&] {
    tap(860, 900);
    leave();
  };
  run(book);
  EXPECT_TRUE(status_is(book, paused - 0.05, paused + 0.05)) << status().position_s;
  // 150 % and 15 min, then Play: the state line says so.
  script_ = [&] {
    tap(860, 1050);         // Speed
    tap(500, row_y(3));     // 150%
    tap(180, 1180);         // Timer
    tap(500, row_y(2));     // 15 min
    tap(540, 900);          // Play: resumes with both
    t_ += 2500;             // one redraw while it plays
    leave();
  };
  run(book);
  std::string settings_text = data_.read("/mnt/us/fv/state/settings.txt");
  EXPECT_NE(settings_text.find("speed=150"), std::string::npos);
  EXPECT_NE(settings_text.find("sleeptimer=15"), std::string::npos);
  std::string line = ocr_framebuffer(40, 740, 1072, 800, data_.root() + "/ocr.png");
  EXPECT_NE(line.find("Speed 150%"), std::string::npos) << line;
  EXPECT_NE(line.find("Sleeps in 15 min"), std::string::npos) << line;
  // A bookmark, and back to it.
  script_ = [&] {
    tap(500, 1050);
    tap(500, row_y(0));
    t_ += 1300;
    leave();
  };
  run(book);
  char marks[128];
  audio_bookmark_path(marks, sizeof marks, book.c_str(), book.size());
  std::string mark = data_.read(marks);
  ASSERT_EQ(std::count(mark.begin(), mark.end(), '\n'), 1) << mark;
  EXPECT_NE(mark.find("\tLong.m4b\n"), std::string::npos) << mark;
  double at = std::atof(mark.c_str());
  script_ = [&] {
    tap(500, 1050);
    tap(500, row_y(1));
    tap(500, row_y(0));  // Go there
    leave();
  };
  run(book);
  EXPECT_TRUE(status_is(book, at - 0.05, at + 60)) << status().position_s;

  // The folder book at 100 % (its parts last 0.4 s on the null sink): parts
  // in natural order; part 1 plays into part 2.
  settings().speed = 100;
  settings().sleeptimer = 0;
  const std::string dir = "/mnt/us/documents/Test Book/";
  ASSERT_EQ(audio_player_open((dir + "1.mp3").c_str(), dir.size() + 5), 3);
  EXPECT_STREQ(audio_player_part(1), (dir + "2.mp3").c_str());
  script_ = [&] {
    tap(540, 900);
    leave();
  };
  run(dir + "1.mp3");
  ASSERT_TRUE(wait_until([&] { return dir + "2.mp3" == status().path; }));
  audio_cmd_send("pause");
  ASSERT_TRUE(wait_until([&] { return !status().playing; }));
  char part[64];
  audio_part_path(part, sizeof part, (dir.substr(0, dir.size() - 1)).c_str(), dir.size() - 1);
  script_ = [&] { leave(); };
  run(dir + "1.mp3");
  EXPECT_EQ(data_.read(part), dir + "2.mp3");
  std::string title = ocr_framebuffer(40, 590, 1072, 660, data_.root() + "/ocr.png");
  EXPECT_NE(title.find("Part 2 of 3"), std::string::npos) << title;
  // The third part from "Parts".
  script_ = [&] {
    tap(180, 1050);
    tap(500, row_y(2));
    leave();
  };
  run(dir + "1.mp3");
  audio_cmd_send("pause");
  ASSERT_TRUE(wait_until([&] { return dir + "10.mp3" == status().path && !status().playing; }));
  EXPECT_EQ(data_.read(part), dir + "10.mp3");
  // Quitting stops the engine, which saves the place.
  audio_engine_stop();
  char pos[512];
  audio_resume_path(pos, sizeof pos, (dir + "10.mp3").c_str());
  double saved = std::atof(data_.read(pos).c_str());
  ASSERT_GT(saved, 0.0);
  // A fresh visit shows part 3, and Play resumes at the saved place.
  audio_player_open((dir + "1.mp3").c_str(), dir.size() + 5);
  EXPECT_STREQ(audio_player_shown(), (dir + "10.mp3").c_str());
  testing::internal::CaptureStderr();
  script_ = [&] {
    tap(540, 900);
    leave();
  };
  run(dir + "1.mp3");
  audio_engine_stop();
  std::string err = testing::internal::GetCapturedStderr();
  char want[64];
  std::snprintf(want, sizeof want, "fvaudio: resume at %.1fs\n", saved);
  EXPECT_NE(err.find(want), std::string::npos) << err;
}

// Leaving the player brings the book's reading record up to the place
// reached, so the home screen and the book sheet show the listening: the
// percent of the whole book (of a folder book's parts by length, or as equal
// shares when a part's length is unknown), "Read" at the end, and the book
// first in the Recent order.
TEST_F(Player, LeavingRecordsTheProgressInTheLibrary) {
  copy_in(kBookDir + "1.mp3", "Solo.mp3");  // 20.06 s
  copy_in(kBookDir + "1.mp3", "Folder Book/1.mp3");
  copy_in(kBookDir + "10.mp3", "Folder Book/2.mp3");
  copy_in(kAudioDir + "mono-22050.mp3", "Folder Book/10.mp3");  // 1.49 s, the last part
  copy_in(std::string(FOLIVEX_TEST_DIR) + "/fixtures/books/alice-in-wonderland.epub", "alice.epub");
  rescan();
  auto status_of = [](const char* path) {
    char out[32];
    return std::string(library_status_text(path, out, sizeof out));
  };
  auto resume_at = [&](const std::string& path, const char* seconds) {
    char pos[512];
    audio_resume_path(pos, sizeof pos, path.c_str());
    data_.write(pos, seconds);
  };
  const std::string solo = "/mnt/us/documents/Solo.mp3";
  const std::string dir = "/mnt/us/documents/Folder Book/";

  // A visit that never plays leaves a new book new.
  script_ = [&] { leave(); };
  run(solo);
  EXPECT_EQ(status_of(solo.c_str()), "New");

  // A saved place 12.1 s into 20.06 s.
  resume_at(solo, "12.1");
  run(solo);
  EXPECT_EQ(status_of(solo.c_str()), "60%");
  EXPECT_STREQ(library_view().last_book, "Solo.mp3");
  EXPECT_NE(data_.read("/mnt/us/fv/state/library.tsv").find("Solo.mp3\t60\t0\n"), std::string::npos);

  // The folder book, 5 s into its second part: (20.06 + 5) of 41.61 s by
  // length, listed under its first part; with the last part's length unknown
  // each part is a third: (1 + 5 / 20.06) / 3.
  struct Case {
    bool damaged_last_part;
    const char* want;
  } cases[] = {{false, "60%"}, {true, "41%"}};
  for (const Case& c : cases) {
    if (c.damaged_last_part) {
      data_.write("/mnt/us/documents/Folder Book/10.mp3", "not audio at all");
      rescan();
    }
    audio_part_save((dir + "2.mp3").c_str(), dir.size() + 5);
    resume_at(dir + "2.mp3", "5.0");
    run(dir + "1.mp3");
    EXPECT_EQ(status_of((dir + "1.mp3").c_str()), c.want) << c.damaged_last_part;
    EXPECT_STREQ(library_view().last_book, "1.mp3");
  }

  // Played to its end: "Read", and it stays so when a later visit no longer
  // knows the place (the end removed it, and another book plays).
  script_ = [&] {
    tap(540, 900);
    leave();
  };
  run(solo);
  ASSERT_TRUE(wait_until([&] { return solo == status().path && !status().playing; }, 10000));
  script_ = [&] { leave(); };
  run(solo);
  EXPECT_EQ(status_of(solo.c_str()), "Read");
  ASSERT_TRUE(audio_engine_start((dir + "1.mp3").c_str(), 100, 0, 0, false));
  run(solo);
  EXPECT_EQ(status_of(solo.c_str()), "Read");

  // The home screen's list shows both as the records say, the one left
  // last first.
  ui_state().grid = false;
  library_view_rebuild();
  library_home_draw();
  std::string home = ocr_framebuffer(0, 0, fb_state().width, fb_state().height, data_.root() + "/home.png");
  EXPECT_NE(home.find("Read"), std::string::npos) << home;
  EXPECT_NE(home.find("41%"), std::string::npos) << home;
  EXPECT_LT(home.find("Solo"), home.find("Folder Book")) << home;
}

// The engine records the part it moves on to, with no player up: after a
// restart the player shows that part, and Play resumes it where it was.
TEST_F(Player, TheEngineRecordsThePartItMovesTo) {
  const std::string dir = "/mnt/us/documents/Moves/";
  std::string out;
  for (auto [name, seconds] : {std::pair{"1.wav", 1}, std::pair{"2.wav", 200}, std::pair{"10.wav", 1}}) {
    fs::create_directories(data_.host(dir));
    ASSERT_EQ(run_command("sox -n -r 8000 -b 16 -c 1 '" + data_.host(dir + name) + "' synth " + std::to_string(seconds) +
                              " sine 440",
                          &out),
              0)
        << out;
  }
  rescan();
  ASSERT_TRUE(audio_engine_start((dir + "1.wav").c_str(), 100, 0, 0, true));
  ASSERT_TRUE(wait_until([&] { return dir + "2.wav" == status().path && status().position_s > 20; }))
      << status().path;
  audio_engine_stop();
  char part[64];
  audio_part_path(part, sizeof part, dir.c_str(), dir.size() - 1);
  EXPECT_EQ(data_.read(part), dir + "2.wav");
  char pos[512];
  audio_resume_path(pos, sizeof pos, (dir + "2.wav").c_str());
  double saved = std::atof(data_.read(pos).c_str());
  EXPECT_GT(saved, 20.0);
  // A restart: the part file picks the part.
  rescan();
  ASSERT_EQ(audio_player_open((dir + "1.wav").c_str(), dir.size() + 5), 3);
  EXPECT_STREQ(audio_player_shown(), (dir + "2.wav").c_str());
  testing::internal::CaptureStderr();
  script_ = [&] {
    tap(540, 900);
    leave();
  };
  run(dir + "1.wav");
  audio_engine_stop();
  std::string err = testing::internal::GetCapturedStderr();
  char want[64];
  std::snprintf(want, sizeof want, "fvaudio: resume at %.1fs\n", saved);
  EXPECT_NE(err.find(want), std::string::npos) << err;
}

// "No sound output": the engine never played, so nothing moves: no status
// of its own, the saved place shown under the message, and the library
// record as it was.
TEST_F(Player, NoSoundOutputKeepsThePlaceAndTheRecord) {
  copy_in(kBookDir + "1.mp3", "Solo.mp3");  // 20.06 s
  rescan();
  library_read();  // this data folder's records: none
  const std::string solo = "/mnt/us/documents/Solo.mp3";
  char pos[512];
  audio_resume_path(pos, sizeof pos, solo.c_str());
  data_.write(pos, "12.1\n");
  library_record_progress(solo.c_str(), 60);
  std::string out;
  // An audio driver that does not exist: the sound output cannot open.
  EXPECT_EQ(run_command("env -u AUDIO_NULL -u AUDIO_RAW SDL_AUDIODRIVER=nosuch VINK_DATA='" + data_.root() +
                            "' " FVAUDIO_TOOL " play '" + solo + "'",
                        &out),
            0)
      << out;
  EXPECT_EQ(data_.read(kAudioErrPath), "no-output\n");
  EXPECT_FALSE(data_.exists(kAudioStatusPath)) << data_.read(kAudioStatusPath);
  EXPECT_EQ(data_.read(pos), "12.1\n");
  visit_and_expect(solo, "60%", "0:00:12 / 0:00:20");
}

// A book whose sound stops well before its length (a FLAC cut to a third:
// its header still says 40 s) is not recorded as finished: the record
// follows the place where sound stopped, the resume file keeps it, and the
// player says the file could not be played.
TEST_F(Player, ABookThatStopsShortIsNotRecordedAsRead) {
  const std::string cut = "/mnt/us/documents/Cut.flac";
  std::string out;
  ASSERT_EQ(run_command("sox -n -r 8000 -b 16 -c 1 '" + data_.host(cut) + "' synth 40 sine 440", &out), 0) << out;
  ASSERT_EQ(truncate(data_.host(cut).c_str(), (off_t)(fs::file_size(data_.host(cut)) / 3)), 0);
  rescan();
  library_read();  // this data folder's records: none
  library_record_progress(cut.c_str(), 5);
  ASSERT_TRUE(audio_engine_start(cut.c_str(), 100, 0, 0, false));
  ASSERT_TRUE(wait_until([&] { return !audio_engine_running; }));
  EXPECT_EQ(data_.read(kAudioErrPath), "cannot-decode\n");
  double stopped = status().position_s;
  EXPECT_GT(stopped, 10.0);
  EXPECT_LT(stopped, 20.0);
  char pos[512];
  audio_resume_path(pos, sizeof pos, cut.c_str());
  EXPECT_NEAR(std::atof(data_.read(pos).c_str()), stopped, 0.05);
  audio_player_follow();
  char text[32], want[8];
  std::snprintf(want, sizeof want, "%d%%", (int)(stopped / 40 * 100));
  EXPECT_STREQ(library_status_text(cut.c_str(), text, sizeof text), want);
  script_ = [&] { leave(); };
  run(cut);
  EXPECT_STREQ(library_status_text(cut.c_str(), text, sizeof text), want);
  EXPECT_EQ(data_.read("/mnt/us/fv/state/library.tsv").find("Cut.flac\t100"), std::string::npos);
  std::string error = ocr_framebuffer(40, 1250, 1072, 1400, data_.root() + "/ocr.png");
  EXPECT_NE(error.find("could not be played"), std::string::npos) << error;
}

// A book's percent goes by the length the engine will count: an MP3 whose
// second half is at half the rate lasts 10.1 s (FFmpeg's probe says 6.3 s),
// so a place at 5.0 s, before it has played in this run, is 49 %.
TEST_F(Player, ThePercentGoesByTheCountedLength) {
  copy_in(kAudioDir + "lengths/two-rates.mp3", "Joined.mp3");
  rescan();
  library_read();
  const std::string joined = "/mnt/us/documents/Joined.mp3";
  char pos[512];
  audio_resume_path(pos, sizeof pos, joined.c_str());
  data_.write(pos, "5.0\n");
  visit_and_expect(joined, "49%", "0:00:05 / 0:00:10");
}

// While paused, each skip shows the place the engine moved to; "Go there"
// starts the engine at the bookmark when no engine plays any more, though
// the status read last still said playing.
TEST_F(Player, SkipsShowTheEnginesPlaceAndJumpsStartAnEndedEngine) {
  std::string out;
  const std::string file = "/mnt/us/documents/Long.wav";
  ASSERT_EQ(run_command("sox -n -r 8000 -b 16 -c 1 '" + data_.host(file) + "' synth 200 sine 440", &out), 0) << out;
  rescan();
  ASSERT_TRUE(audio_engine_start(file.c_str(), 100, 10.0, 0, false));
  ASSERT_TRUE(wait_until([&] { return status().playing; }));
  audio_cmd_send("pause");
  ASSERT_TRUE(wait_until([&] { return !status().playing && !data_.exists(kAudioCmdPath); }));
  double paused = status().position_s;
  char want[32];
  for (int skips = 1; skips <= 2; skips++) {
    script_ = [&] {
      tap(860, 900);  // +30s
      leave();
    };
    run(file);
    audio_format_time(want, sizeof want, paused + 30 * skips);
    std::string line = ocr_framebuffer(40, 650, 1072, 710, data_.root() + "/ocr.png");
    EXPECT_NE(line.find(want), std::string::npos) << line << " after " << skips;
  }
  audio_engine_stop();
  // The engine has ended, but the status the player reads says playing.
  char marks[128];
  audio_bookmark_path(marks, sizeof marks, file.c_str(), file.size());
  data_.write(marks, "42.0\tLong.wav\n");
  data_.write(kAudioStatusPath, "150.0 200.0 1 8000 1 0\n" + file + "\n");
  script_ = [&] {
    tap(500, 1050);      // Bookmarks
    tap(500, row_y(1));  // the bookmark
    tap(500, row_y(0));  // Go there
    leave();
  };
  run(file);
  EXPECT_TRUE(wait_until([&] { return file == status().path && status().position_s >= 42.0 && status().position_s < 150; }))
      << status().position_s;
}

// Listening moves the library record with no player up: the home screen's
// wait brings it to the place reached, and to "Read" at the end; the book
// keeps its place in the Recent order after a restart.
TEST_F(Player, TheLibraryRecordFollowsPlayback) {
  // Five minutes: six seconds at the null sink's pace, time enough to pause.
  const std::string solo = "/mnt/us/documents/Solo.wav";
  std::string out;
  ASSERT_EQ(run_command("sox -n -r 8000 -b 16 -c 1 '" + data_.host(solo) + "' synth 300 sine 440", &out), 0) << out;
  copy_in(std::string(FOLIVEX_TEST_DIR) + "/fixtures/books/alice-in-wonderland.epub", "alice.epub");
  rescan();
  library_read();  // this data folder's records: none
  auto status_of = [](const std::string& path) {
    char out[32];
    return std::string(library_status_text(path.c_str(), out, sizeof out));
  };
  ASSERT_TRUE(audio_engine_start(solo.c_str(), 100, 100.0, 0, false));
  ASSERT_TRUE(wait_until([&] { return status().playing; }));
  audio_cmd_send("pause");
  ASSERT_TRUE(wait_until([&] { return !status().playing && !data_.exists(kAudioCmdPath); }));
  double paused = status().position_s, length = status().duration_s;
  app_state().screen = kScreenHome;
  platform_test_begin();
  platform_test_script(60000, kInputTouchDown, 540, 100);  // the header: nothing happens there
  platform_test_script(60040, kInputTouchUp, 540, 100);
  WaitResult r{};
  app_loop_wait(&r);
  EXPECT_EQ(r.code, kEventHandled);  // drawn again: the record moved
  char want[8];
  std::snprintf(want, sizeof want, "%d%%", (int)(paused / length * 100));
  EXPECT_EQ(status_of(solo), want);
  EXPECT_NE(data_.read("/mnt/us/fv/state/library.tsv").find("Solo.wav\t" + std::string(want, std::strlen(want) - 1)),
            std::string::npos);
  // Played on to its end behind the home screen.
  audio_cmd_send("seekto:295");
  ASSERT_TRUE(wait_until([&] { return !data_.exists(kAudioCmdPath) && status().position_s >= 295; }));
  audio_cmd_send("pause");
  ASSERT_TRUE(wait_until([&] { return !audio_engine_running; }, 10000));
  app_loop_wait(&r);
  EXPECT_EQ(r.code, kEventHandled);
  EXPECT_EQ(status_of(solo), "Read");
  EXPECT_NE(data_.read("/mnt/us/fv/state/library.tsv").find("Solo.wav\t100\t1\n"), std::string::npos);
  // A book read before the listening comes after it in the Recent order
  // once the in-memory last book is gone (a restart).
  position_save("/mnt/us/documents/alice.epub", 100, 48);
  char alice_pos[512];
  ASSERT_TRUE(book_state_file(alice_pos, sizeof alice_pos, "/mnt/us/documents/alice.epub", ".pos"));
  struct utimbuf old = {std::time(nullptr) - 3600, std::time(nullptr) - 3600};
  ASSERT_EQ(utime(data_.host(alice_pos).c_str(), &old), 0);
  library_view().last_book[0] = '\0';
  ui_state().sort = kSortRecent;
  rescan();
  ASSERT_GE(library_view().count, 2u);
  EXPECT_STREQ(library_scan_entries()[library_view().indexes[0]].path, solo.c_str());
}
