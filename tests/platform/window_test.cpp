// The desktop window under a virtual X server.
//
// Window.UnderXvfb re-runs this test program under its own Xvfb with the
// WindowDriver tests. Each of those starts a program (this test program again,
// running WindowProgram.Run: the real window host with a small stand-in
// application that presents a test frame and logs the events it receives, or
// the real folivex), then drives and inspects its window with xdotool,
// ImageMagick's import and Xlib. Run on their own, the inner tests skip.
#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "display/framebuffer.h"
#include "platform/linux/host.h"
#include "platform/linux/window.h"
#include "platform/platform.h"
#include "platform/services.h"
#include "support/fake_portal.h"
#include "support/loopback.h"
#include "support/requirement.h"
#include "support/run_command.h"
#include "support/x11_close.h"
#include "support/xvfb.h"
#include "support/temp_dir.h"
#include "support/read_file.h"

namespace fs = std::filesystem;
extern char** environ;

namespace {

constexpr int kW = 1072;
constexpr int kH = 1448;
// How long anything the window shows or the program logs may take on a
// loaded machine (these tests run beside hundreds of others). A passing run
// never waits it out; only the checks of the close timer measure time.
constexpr int kSettleMs = 15000;

// --- the program side ----------------------------------------------------------

struct ProgramState {
  std::string log_path;
  bool hang_on_quit;
  std::vector<uint8_t> pixels, classes;
};
ProgramState g_program;

void log_line(const std::string& line) {
  std::ofstream(g_program.log_path, std::ios::app) << line << "\n";
}

// Stand-in application: three bands (text ink, paper, accent ink), then every
// event into the log; a quit ends it, or is ignored in the hanging mode.
void stand_in_app(void*) {
  // A rotated framebuffer is wider than high.
  bool landscape = getenv("FOLIVEX_WINDOW_LANDSCAPE") != nullptr;
  int fw = landscape ? kH : kW, fh = landscape ? kW : kH;
  g_program.pixels.assign((size_t)fw * fh, 255);
  g_program.classes.assign((size_t)fw * fh, 0);
  for (int y = 0; y < fh; y++) {
    for (int x = 0; x < fw; x++) {
      size_t i = (size_t)y * fw + x;
      if (y < fh / 3) {
        g_program.pixels[i] = 0;
      } else if (y >= 2 * fh / 3) {
        g_program.pixels[i] = 0;
        g_program.classes[i] = kPixelAccent;
      }
    }
  }
  Framebuffer& fb = fb_state();
  fb.pixels = g_program.pixels.data();
  fb.class_map = g_program.classes.data();
  fb.width = fw;
  fb.height = fh;
  platform_present(fb.pixels, fw, fh, true, 2, false);
  log_line("presented");
  // Drops as SDL reports them: begin, one event per path, complete.
  if (const char* drops = getenv("FOLIVEX_WINDOW_DROPS")) {
    std::string list = drops;
    for (const std::string& group : {list.substr(0, list.find('|')), list.substr(list.find('|') + 1)}) {
      SDL_Event e;
      SDL_zero(e);
      e.type = SDL_DROPBEGIN;
      SDL_PushEvent(&e);
      size_t start = 0;
      while (start < group.size()) {
        size_t end = group.find('\n', start);
        if (end == std::string::npos) end = group.size();
        SDL_zero(e);
        e.type = SDL_DROPFILE;
        e.drop.file = SDL_strdup(group.substr(start, end - start).c_str());
        SDL_PushEvent(&e);
        start = end + 1;
      }
      SDL_zero(e);
      e.type = SDL_DROPCOMPLETE;
      SDL_PushEvent(&e);
    }
  }
  log_line(std::string("dark ") + (platform_prefers_dark() ? "1" : "0"));
  for (;;) {
    uint32_t x = 0, y = 0;
    uint32_t type = platform_wait_event(-1, &x, &y);
    log_line(std::to_string(type) + " " + std::to_string(x) + " " + std::to_string(y));
    char notice[kNoticeMax + 1];
    if (type == kInputNotice && platform_take_notice(notice, sizeof notice)) log_line(std::string("notice ") + notice);
    if (type == kInputThemeChanged) log_line(std::string("dark ") + (platform_prefers_dark() ? "1" : "0"));
    if (type == kInputQuit) {
      // When the quit arrived, on the clock the driver reads too.
      log_line("quit at " + std::to_string(static_cast<long long>(now_ms())));
      if (g_program.hang_on_quit) {
        // Hung, but saying when it is still alive: the last of these tells
        // when the process was ended, however long its end then takes.
        for (;;) {
          pause_ms(50);
          log_line("alive at " + std::to_string(static_cast<long long>(now_ms())));
        }
      }
      log_line("ended by itself");
      std::fflush(nullptr);
      _exit(0);
    }
  }
}

// --- the driver side -----------------------------------------------------------

struct Program {
  pid_t pid = -1;
  std::string dir;
  unsigned long window = 0;

  ~Program() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (!dir.empty()) {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  }

  bool start(const std::vector<std::string>& args, const std::vector<std::string>& env_extra,
             void (*prepare)(const std::string& data) = nullptr) {
    std::string pattern = (fs::temp_directory_path() / "folivex-window-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return false;
    dir = pattern;
    if (prepare) prepare(dir + "/data");
    // env_extra replaces what the test program has of the same name.
    auto replaced = [&](const char* e) {
      if (std::strncmp(e, "VINK_DATA=", 10) == 0) return true;
      for (const std::string& x : env_extra)
        if (std::strncmp(e, x.c_str(), x.find('=') + 1) == 0) return true;
      return false;
    };
    std::vector<std::string> env;
    for (char** e = environ; *e; e++) {
      if (!replaced(*e)) env.push_back(*e);
    }
    env.push_back("VINK_DATA=" + dir + "/data");
    env.push_back("SDL_AUDIODRIVER=dummy");
    for (const std::string& e : env_extra) env.push_back(e);
    std::vector<char*> argv, envp;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    return posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) == 0;
  }

  // -1 while running after timeout_ms; else the exit code (or 128 + signal).
  int wait_exit(int timeout_ms) { return wait_child_exit(&pid, timeout_ms); }

  bool find_window(int timeout_ms) { return find_shown_window(&pid, timeout_ms, &window); }

  std::string id() const { return std::to_string(window); }

  bool geometry(int* w, int* h) {
    std::string out;
    if (run_x("xdotool getwindowgeometry " + id(), &out) != 0) return false;
    size_t at = out.find("Geometry: ");
    return at != std::string::npos && std::sscanf(out.c_str() + at, "Geometry: %dx%d", w, h) == 2;
  }

  // The colour at a client point of a fresh screenshot, as "r,g,b".
  std::string colour_at(int x, int y) {
    std::string shot = dir + "/shot.png", out;
    if (run_x("import -window " + id() + " '" + shot + "'", &out) != 0) return "import failed: " + out;
    out.clear();
    run_x("convert '" + shot + "' -format '%[fx:int(255*p{" + std::to_string(x) + "," + std::to_string(y) +
            "}.r)],%[fx:int(255*p{" + std::to_string(x) + "," + std::to_string(y) + "}.g)],%[fx:int(255*p{" +
            std::to_string(x) + "," + std::to_string(y) + "}.b)]' info:",
        &out);
    return out;
  }

  // Polls the geometry until done(w, h) or kSettleMs; the last one read.
  template <typename Done>
  void wait_geometry(int* w, int* h, Done done) {
    double end = now_ms() + kSettleMs;
    while (!(geometry(w, h) && done(*w, *h)) && now_ms() < end) pause_ms(50);
  }

  std::string log() const { return read_file(dir + "/events.log"); }

  // The time on the last log line that starts with label ("quit at ",
  // "alive at "); 0 when there is none.
  double logged_time(const std::string& label) const {
    std::string text = log();
    size_t at = text.rfind("\n" + label);
    if (at == std::string::npos) return 0;
    return std::atof(text.c_str() + at + 1 + label.size());
  }

  bool wait_log(const std::string& text, int timeout_ms) const {
    double end = now_ms() + timeout_ms;
    while (now_ms() < end) {
      if (log().find(text) != std::string::npos) return true;
      pause_ms(20);
    }
    return false;
  }
};

bool send_close_request(unsigned long window) { return x11_send_close_request(window); }

// Closes the window as its user does; the program ends by itself with 0.
void close_and_expect_exit(Program& p) {
  ASSERT_TRUE(send_close_request(p.window));
  EXPECT_EQ(p.wait_exit(kSettleMs), 0);
}

bool start_stand_in(Program* p, bool hang, bool landscape = false, const std::string& drops = "",
                    const std::vector<std::string>& more_env = {}) {
  std::vector<std::string> env = {"FOLIVEX_WINDOW_PROGRAM=1"};
  env.insert(env.end(), more_env.begin(), more_env.end());
  if (!drops.empty()) env.push_back("FOLIVEX_WINDOW_DROPS=" + drops);
  if (hang) env.push_back("FOLIVEX_WINDOW_HANG=1");
  if (landscape) env.push_back("FOLIVEX_WINDOW_LANDSCAPE=1");
  if (!p->start({self_path(), "--gtest_filter=WindowProgram.Run"}, env)) return false;
  env.clear();
  return true;
}

#define DRIVER_OR_SKIP()                                                         \
  if (!getenv("FOLIVEX_WINDOW_DRIVER")) GTEST_SKIP() << "runs under xvfb-run only"

}  // namespace

TEST(WindowProgram, Run) {
  if (!getenv("FOLIVEX_WINDOW_PROGRAM")) GTEST_SKIP() << "started by the window tests only";
  const char* data = getenv("VINK_DATA");
  ASSERT_NE(data, nullptr);
  fs::path dir = fs::path(data).parent_path();
  g_program.log_path = (dir / "events.log").string();
  g_program.hang_on_quit = getenv("FOLIVEX_WINDOW_HANG") != nullptr;
  ASSERT_TRUE(host_prepare_data_folder(data));
  ASSERT_TRUE(window_open());
  ASSERT_TRUE(thread_start_with_stack(stand_in_app, nullptr, 16u << 20));
  window_run();
}

constexpr int kWindowDriverTests = 10;  // the WindowDriver tests below

TEST(Window, UnderXvfb) {
  std::string out;
  if (run_command("command -v Xvfb && command -v xdotool && command -v import", &out) != 0) {
    SKIP_OR_FAIL_IN_CI("Xvfb, xdotool or ImageMagick is missing");
  }
  VirtualDisplay display;
  ASSERT_TRUE(display.start()) << "Xvfb did not start";
  // A private session bus too, when there is one to be had, for the portal.
  out.clear();
  if (run_command("command -v dbus-run-session", &out) != 0) SKIP_OR_FAIL_IN_CI("dbus-run-session is missing");
  std::string bus = "dbus-run-session -- ";
  std::string command = "FOLIVEX_WINDOW_DRIVER=1 DISPLAY=:" + std::to_string(display.number) + " " + bus + "'" +
                        self_path() + "' --gtest_filter='WindowDriver.*'";
  out.clear();
  int status = run_bounded(command, 200, &out);
  EXPECT_EQ(status, 0) << out;
  // Every inner test must have run and passed: gtest prints its PASSED line
  // for zero tests too, and an inner skip (no session bus for the portal)
  // would leave its behaviour unchecked.
  EXPECT_EQ(loopback_passed_count(out), kWindowDriverTests) << out;
  EXPECT_EQ(out.find("[  FAILED  ]"), std::string::npos) << out;
  // Show which inner tests ran; ctest would take the inner skip marker for
  // this test's own.
  for (size_t at = out.find("[  SKIPPED ]"); at != std::string::npos; at = out.find("[  SKIPPED ]", at)) {
    out.replace(at, 12, "[  skipped ]");
  }
  std::printf("%s", out.c_str());
}

TEST(WindowDriver, TitleSizeColoursInputAndClose) {
  DRIVER_OR_SKIP();
  Program p;
  ASSERT_TRUE(start_stand_in(&p, false));
  ASSERT_TRUE(p.find_window(kSettleMs)) << "no window";
  int w = 0, h = 0;
  ASSERT_TRUE(p.geometry(&w, &h));
  EXPECT_EQ(h, 724);  // 96 dpi on a 1024-pixel screen
  EXPECT_EQ(w, 536);
  ASSERT_TRUE(p.wait_log("presented", kSettleMs));

  // The three palettes on screen: text ink, paper, accent ink. The paint
  // follows the present, so allow it a moment.
  std::string ink;
  for (double end = now_ms() + kSettleMs; ink != "29,41,37" && now_ms() < end;) {
    ink = p.colour_at(w / 2, h / 6);
    if (ink != "29,41,37") pause_ms(50);
  }
  EXPECT_EQ(ink, "29,41,37");
  EXPECT_EQ(p.colour_at(w / 2, h / 2), "236,238,238");
  EXPECT_EQ(p.colour_at(w / 2, h * 5 / 6), "169,98,66");

  // A click at the client's centre is a touch down and up at the frame's.
  std::string out;
  ASSERT_EQ(run_x("xdotool mousemove --window " + p.id() + " 268 362 click 1", &out), 0) << out;
  EXPECT_TRUE(p.wait_log("3 536 724", kSettleMs)) << p.log();
  EXPECT_NE(p.log().find("1 536 724"), std::string::npos) << p.log();
  // Page keys are key events of their own, never taps; Escape is a back
  // request; with no text entry on, letters type nothing.
  run_x("xdotool windowfocus " + p.id(), &out);
  run_x("xdotool key --window " + p.id() + " Right", &out);
  EXPECT_TRUE(p.wait_log("9 1 0", kSettleMs)) << p.log();
  run_x("xdotool key --window " + p.id() + " Page_Up", &out);
  EXPECT_TRUE(p.wait_log("9 2 0", kSettleMs)) << p.log();
  run_x("xdotool key --window " + p.id() + " a Escape", &out);
  EXPECT_TRUE(p.wait_log("8 0 0", kSettleMs)) << p.log();
  EXPECT_EQ(p.log().find("10 "), std::string::npos) << p.log();

  // Dragging the right edge wider: the height follows.
  run_x("xdotool windowsize " + p.id() + " 800 724", &out);
  p.wait_geometry(&w, &h, [](int, int gh) { return gh != 724; });
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 1080);

  // The application takes the quit and ends itself: the close timer, which
  // would also end it with 0, never had to.
  close_and_expect_exit(p);
  EXPECT_NE(p.log().find("5 0 0"), std::string::npos) << p.log();
  EXPECT_NE(p.log().find("ended by itself"), std::string::npos) << p.log();
}

TEST(WindowDriver, WindowFollowsALandscapeFrame) {
  DRIVER_OR_SKIP();
  Program p;
  ASSERT_TRUE(start_stand_in(&p, false, true));
  ASSERT_TRUE(p.find_window(kSettleMs));
  ASSERT_TRUE(p.wait_log("presented", kSettleMs));
  int w = 0, h = 0;
  p.wait_geometry(&w, &h, [](int gw, int gh) { return gw > gh; });
  EXPECT_EQ(h, 724);  // the height stays, the width follows the new shape
  EXPECT_EQ(w, 977);
  std::string out;
  ASSERT_EQ(run_x("xdotool mousemove --window " + p.id() + " 0 723 click 1", &out), 0) << out;
  EXPECT_TRUE(p.wait_log("3 0 1070", kSettleMs)) << p.log();
  close_and_expect_exit(p);
}

TEST(WindowDriver, ColourSchemeAndOpenDialogThroughThePortal) {
  DRIVER_OR_SKIP();
  if (!getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus";
  FakePortalRun portal_run(1);
  ASSERT_TRUE(portal_run.started);
  FakePortal& portal = fake_portal();
  Program p;
  ASSERT_TRUE(start_stand_in(&p, false));
  ASSERT_TRUE(p.find_window(kSettleMs));
  ASSERT_TRUE(p.wait_log("presented", kSettleMs));
  EXPECT_TRUE(p.wait_log("dark 1", kSettleMs)) << p.log();

  // The user switches to light: a theme event, and the answer follows. The
  // change is sent until it is heard: the watcher subscribes on a thread of
  // its own, and may not have yet.
  portal.scheme = 2;
  for (double end = now_ms() + kSettleMs;
       p.log().find("7 0 0\ndark 0") == std::string::npos && now_ms() < end;) {
    portal.emit_change = true;
    pause_ms(30);
  }
  EXPECT_NE(p.log().find("7 0 0\ndark 0"), std::string::npos) << p.log();

  // Ctrl+O: the portal's dialog "chooses" a book, which is imported and
  // announced as documents changed.
  std::string picked = p.dir + "/picked book.epub";
  std::ofstream(picked) << "a book";
  {
    std::lock_guard<std::mutex> hold(portal.lock);
    portal.uris = {"file://" + p.dir + "/picked%20book.epub"};
  }
  std::string out;
  run_x("xdotool windowfocus " + p.id(), &out);
  run_x("xdotool key --window " + p.id() + " ctrl+o", &out);
  EXPECT_TRUE(p.wait_log("6 0 0", kSettleMs)) << p.log();
  EXPECT_EQ(read_file(p.dir + "/data/documents/picked book.epub"), "a book");
  EXPECT_EQ(portal.dialogs_opened.load(), 1);
  close_and_expect_exit(p);
}

// The portal is started on demand and its first answer can take seconds;
// the window does not wait that long at start, but the answer still counts.
TEST(WindowDriver, APortalThatAnswersLateStillSetsTheScheme) {
  DRIVER_OR_SKIP();
  if (!getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus";
  FakePortalRun portal_run(1, 2500);  // well past the second the start waits
  ASSERT_TRUE(portal_run.started);
  Program p;
  ASSERT_TRUE(start_stand_in(&p, false));
  ASSERT_TRUE(p.find_window(kSettleMs));
  // Light at start (nothing answered in time), then dark with a theme event.
  EXPECT_TRUE(p.wait_log("7 0 0\ndark 1", kSettleMs)) << p.log();
  close_and_expect_exit(p);
}

// Two drops: two books and a letter, then the letter alone. Only the first
// brings anything in, and it is announced once.
TEST(WindowDriver, DroppedFilesAreImportedWithOneEventPerDrop) {
  DRIVER_OR_SKIP();
  TempDir tmp("drop");
  ASSERT_TRUE(tmp.created());
  const std::string& src = tmp.root();
  for (const char* name : {"one.epub", "two.m4b", "letter.docx"}) std::ofstream(src + "/" + name) << name;
  std::string drops = src + "/one.epub\n" + src + "/two.m4b\n" + src + "/letter.docx|" + src + "/letter.docx";
  Program p;
  ASSERT_TRUE(start_stand_in(&p, false, false, drops));
  ASSERT_TRUE(p.find_window(kSettleMs));
  EXPECT_TRUE(p.wait_log("6 0 0", kSettleMs)) << p.log();
  EXPECT_EQ(read_file(p.dir + "/data/documents/one.epub"), "one.epub");
  EXPECT_EQ(read_file(p.dir + "/data/documents/two.m4b"), "two.m4b");
  EXPECT_FALSE(fs::exists(p.dir + "/data/documents/letter.docx"));
  // The letter alone brings nothing in: the user is told, not left guessing.
  EXPECT_TRUE(p.wait_log(std::string("12 0 0\nnotice ") + kImportNothingAddedNotice, kSettleMs)) << p.log();
  // Close: everything before the quit has been delivered by then.
  close_and_expect_exit(p);
  std::string log = p.log();
  size_t first = log.find("6 0 0");
  EXPECT_EQ(log.find("6 0 0", first + 1), std::string::npos) << log;
  EXPECT_EQ(log.find("12 0 0"), log.rfind("12 0 0")) << "one notice, for the second drop:\n" << log;
}

// Ctrl+O where there is neither a portal nor a dialog program: the request
// does not silently come to nothing.
TEST(WindowDriver, OpenDialogWithNoneToShowSaysSo) {
  DRIVER_OR_SKIP();
  TempDir bin("no-dialogs");
  ASSERT_TRUE(bin.created());
  Program p;
  ASSERT_TRUE(start_stand_in(&p, false, false, "",
                             {"PATH=" + bin.root(), "DBUS_SESSION_BUS_ADDRESS=", "XDG_RUNTIME_DIR="}));
  ASSERT_TRUE(p.find_window(kSettleMs));
  ASSERT_TRUE(p.wait_log("presented", kSettleMs));
  std::string out;
  run_x("xdotool windowfocus " + p.id(), &out);
  run_x("xdotool key --window " + p.id() + " ctrl+o", &out);
  EXPECT_TRUE(p.wait_log(std::string("12 0 0\nnotice ") + kImportNoDialogNotice, kSettleMs)) << p.log();
  EXPECT_EQ(p.log().find("6 0 0"), std::string::npos) << p.log();
  close_and_expect_exit(p);
}

// Ctrl+L with no file manager to show the folder: xdg-open missing, or
// failing as it does on a machine without one. The notice says where it is.
TEST(WindowDriver, DocumentsFolderWithNoFileManagerSaysWhereItIs) {
  DRIVER_OR_SKIP();
  for (bool present : {false, true}) {
    TempDir bin("no-file-manager");
    ASSERT_TRUE(bin.created());
    if (present) {
      std::ofstream(bin.path("xdg-open")) << "#!/bin/sh\nexit 3\n";
      chmod(bin.path("xdg-open").c_str(), 0755);
    }
    Program p;
    ASSERT_TRUE(start_stand_in(&p, false, false, "", {"PATH=" + bin.root()}));
    ASSERT_TRUE(p.find_window(kSettleMs));
    ASSERT_TRUE(p.wait_log("presented", kSettleMs));
    std::string out;
    run_x("xdotool windowfocus " + p.id(), &out);
    run_x("xdotool key --window " + p.id() + " ctrl+l", &out);
    EXPECT_TRUE(p.wait_log(std::string("12 0 0\nnotice ") + kNoFileManagerNotice + "/", kSettleMs))
        << present << "\n" << p.log();
    close_and_expect_exit(p);
  }
}

TEST(WindowDriver, HungApplicationEndsTwoSecondsAfterClose) {
  DRIVER_OR_SKIP();
  Program p;
  ASSERT_TRUE(start_stand_in(&p, true));
  ASSERT_TRUE(p.find_window(kSettleMs));
  ASSERT_TRUE(p.wait_log("presented", kSettleMs));
  double closed_at = now_ms();
  close_and_expect_exit(p);
  double ended_at = now_ms();
  EXPECT_NE(p.log().find("5 0 0"), std::string::npos) << p.log();
  EXPECT_EQ(p.log().find("ended by itself"), std::string::npos) << p.log();
  // Never before the two seconds from the request. And ended by the timer at
  // about two seconds from the quit (the timer starts as the quit is
  // queued): timed by the stand-in's own last sign of life, since on a
  // loaded machine the end of a process with a GL context, and its reaping,
  // can take seconds more.
  EXPECT_GT(ended_at - closed_at, 1800);
  double quit_at = p.logged_time("quit at ");
  double last_alive = p.logged_time("alive at ");
  ASSERT_GT(quit_at, 0) << p.log();
  ASSERT_GT(last_alive, 0) << p.log();
  EXPECT_LT(last_alive - quit_at, 3500);
}

// Ctrl+Q and a termination signal each ask once to quit, as the close
// button does; a plain q asks nothing.
TEST(WindowDriver, CtrlQAndTheTerminationSignalAreQuitRequests) {
  DRIVER_OR_SKIP();
  for (bool by_key : {true, false}) {
    Program p;
    ASSERT_TRUE(start_stand_in(&p, false));
    ASSERT_TRUE(p.find_window(kSettleMs));
    ASSERT_TRUE(p.wait_log("presented", kSettleMs));
    if (by_key) {
      std::string out;
      run_x("xdotool windowfocus " + p.id(), &out);
      run_x("xdotool key --window " + p.id() + " q ctrl+q", &out);
    } else {
      kill(p.pid, SIGTERM);
    }
    EXPECT_EQ(p.wait_exit(kSettleMs), 0) << by_key;
    EXPECT_NE(p.log().find("5 0 0"), std::string::npos) << by_key << "\n" << p.log();
    EXPECT_EQ(p.log().find("5 0 0"), p.log().rfind("5 0 0")) << by_key << "\n" << p.log();
    EXPECT_NE(p.log().find("ended by itself"), std::string::npos) << by_key << "\n" << p.log();
  }
}

TEST(WindowDriver, TheProgramStartsShowsItselfAndSavesOnClose) {
  DRIVER_OR_SKIP();
  Program p;
  // Dark appearance, so the paper on screen can only come from a present
  // (the window shows light paper before the first one).
  ASSERT_TRUE(p.start({FOLIVEX_BINARY}, {}, [](const std::string& data) {
    fs::create_directories(data + "/fv/state");
    std::ofstream(data + "/fv/state/ui.txt") << "appearance=2\n";
  }));
  bool found = p.find_window(2 * kSettleMs);
  int w = 0, h = 0;
  int ended = found ? p.wait_exit(300) : -2;
  if (!found || ended >= 0 || !p.geometry(&w, &h)) {
    std::string log = read_file(p.dir + "/data/fv/folivex.log");
    FAIL() << "no window (found " << found << ", ended " << ended << ", still running " << (p.pid > 0)
           << "); log: " << log;
  }
  EXPECT_NEAR((double)w / h, (double)kW / kH, 0.003) << w << "x" << h;
  // The splash or the first screen in the dark palette: its paper at one of
  // a few points that no screen fills with ink.
  bool paper = false;
  const int points[][2] = {{3, 3}, {w / 2, h / 8}, {w / 10, h / 2}, {w - 4, h - 4}};
  // A first start writes 15 MB of seed files before the application runs:
  // slow on a busy machine.
  double until = now_ms() + 40000;
  while (!paper && now_ms() < until) {
    for (const auto& pt : points) paper = paper || p.colour_at(pt[0], pt[1]) == "29,41,37";
    if (!paper) pause_ms(100);
  }
  EXPECT_TRUE(paper);
  // Close once start-up is over, as the test means: a close that arrives
  // while a busy machine still has the application starting would be ended
  // by the close timer before the application could save. The last step of
  // start-up is filling in the first page's covers, one file per book.
  std::string covers = p.dir + "/data/fv/state/covers";
  auto files_ending = [](const std::string& folder, const std::string& end) {
    int n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
      std::string name = e.path().filename().string();
      if (name.size() > end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0) n++;
    }
    return n;
  };
  int books = files_ending(p.dir + "/data/documents", ".epub");
  EXPECT_EQ(books, 4);  // the seed books
  for (double end = now_ms() + 40000; files_ending(covers, ".c") < books && now_ms() < end;) pause_ms(100);
  EXPECT_EQ(files_ending(covers, ".c"), books);
  close_and_expect_exit(p);
  EXPECT_TRUE(fs::exists(p.dir + "/data/fv/state/settings.txt"));
  EXPECT_TRUE(fs::exists(p.dir + "/data/fv/state/ui.txt"));
  EXPECT_TRUE(fs::exists(p.dir + "/data/fv/folivex.log"));  // standard error went there
  EXPECT_TRUE(fs::exists(p.dir + "/data/documents/dictionaries/wordnet31.idx"));
}
