#include "support/program_window.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>

#include "support/read_file.h"
#include "support/screen_png.h"
#include "support/xvfb.h"

extern char** environ;

namespace {

// The client width, from xdotool's geometry; 0 when it cannot be read.
int client_width(const std::string& id) {
  std::string out;
  if (run_x("xdotool getwindowgeometry " + id, &out) != 0) return 0;
  size_t at = out.find("Geometry: ");
  int w = 0, h = 0;
  if (at == std::string::npos || std::sscanf(out.c_str() + at, "Geometry: %dx%d", &w, &h) != 2) return 0;
  return w;
}

void client_point(const std::string& id, int x, int y, int frame_w, int* cx, int* cy) {
  int w = client_width(id);
  double scale = w > 0 ? static_cast<double>(w) / frame_w : 0.5;
  *cx = static_cast<int>(x * scale);
  *cy = static_cast<int>(y * scale);
}

}  // namespace

ProgramWindow::~ProgramWindow() {
  if (pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

bool ProgramWindow::start(const std::string& data_root, const std::vector<std::string>& args,
                          const std::vector<std::string>& env_extra) {
  data_root_ = data_root;
  std::vector<std::string> ours = {"VINK_DATA=" + data_root, "SDL_AUDIODRIVER=dummy", "FV_TIMING=1"};
  ours.insert(ours.end(), env_extra.begin(), env_extra.end());
  ours.push_back("FOLIVEX_STATE=");  // dropped below: the program sets its own
  auto overridden = [&](const char* e) {
    for (const std::string& o : ours)
      if (std::strncmp(e, o.c_str(), o.find('=') + 1) == 0) return true;
    return false;
  };
  std::vector<std::string> env;
  for (char** e = environ; *e; e++)
    if (!overridden(*e)) env.push_back(*e);
  ours.pop_back();
  env.insert(env.end(), ours.begin(), ours.end());
  std::vector<std::string> all = {FOLIVEX_BINARY};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv, envp;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  return posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) == 0;
}

bool ProgramWindow::find_window(int timeout_ms) { return find_shown_window(&pid, timeout_ms, &window); }

bool ProgramWindow::tap(int x, int y, int frame_w) {
  int cx, cy;
  client_point(id(), x, y, frame_w, &cx, &cy);
  std::string out;
  return run_x("xdotool mousemove --window " + id() + " " + std::to_string(cx) + " " + std::to_string(cy) +
                   " click 1",
               &out) == 0;
}

bool ProgramWindow::capture(const std::string& png) {
  std::string out;
  return run_x("import -window " + id() + " '" + png + "'", &out) == 0;
}

std::string ProgramWindow::colour_at(int x, int y, const std::string& scratch, int frame_w) {
  if (!capture(scratch)) return "import failed";
  int cx, cy;
  client_point(id(), x, y, frame_w, &cx, &cy);
  std::string p = "p{" + std::to_string(cx) + "," + std::to_string(cy) + "}";
  std::string out;
  run_x("convert '" + scratch + "' -format '%[fx:int(255*" + p + ".r+0.5)],%[fx:int(255*" + p +
            ".g+0.5)],%[fx:int(255*" + p + ".b+0.5)]' info:",
        &out);
  return out;
}

std::string ProgramWindow::wait_colour(int x, int y, const std::string& want, int timeout_ms,
                                       const std::string& scratch) {
  double end = now_ms() + timeout_ms;
  std::string seen;
  do {
    seen = colour_at(x, y, scratch);
    if (seen == want) break;
    pause_ms(100);
  } while (now_ms() < end);
  return seen;
}

int ProgramWindow::wait_exit(int timeout_ms) { return wait_child_exit(&pid, timeout_ms); }

std::string ProgramWindow::grey_capture() {
  // A new name each time: a capture that fails leaves no older picture to
  // be taken for it.
  std::string png = scratch_.path("capture-" + std::to_string(shots_++) + ".png");
  if (!capture(png)) return "";
  GreyImage img = load_grey_png(png);
  std::remove(png.c_str());
  return img.pixels;
}

bool ProgramWindow::wait_first_screen() {
  std::string log = data_root_ + "/tmp/fv-timing.log";
  double end = now_ms() + kWindowSettleMs;
  while (read_file(log).find("start:first-screen") == std::string::npos) {
    if (now_ms() > end) return false;
    pause_ms(50);
  }
  return settle();
}

bool ProgramWindow::settle() {
  double end = now_ms() + kWindowSettleMs;
  std::string last = grey_capture();
  while (now_ms() < end) {
    pause_ms(150);
    std::string now = grey_capture();
    if (!now.empty() && now == last) return true;
    last = now;
  }
  return false;
}

template <typename Input>
bool ProgramWindow::input_and_settle(Input input) {
  std::string before = grey_capture();
  if (before.empty() || !input()) return false;
  double end = now_ms() + kWindowSettleMs;
  for (;;) {
    std::string now = grey_capture();
    if (!now.empty() && now != before) break;
    if (now_ms() > end) return false;
    pause_ms(50);
  }
  return settle();
}

bool ProgramWindow::tap_and_settle(int x, int y, int frame_w) {
  return input_and_settle([&] { return tap(x, y, frame_w); });
}

bool ProgramWindow::key_and_settle(const std::string& key) {
  return input_and_settle([&] {
    std::string out;
    return run_x("xdotool windowfocus --sync " + id() + " key " + key, &out) == 0;
  });
}
