// The application thread's life: a command-line mode, or the start-up steps
// in their fixed order and then the main loop.
#include "app/app_main.h"

#include <cstdio>
#include <cstring>

#include "app/command_line.h"
#include "app/desktop_open.h"
#include "app/hooks.h"
#include "app/main_loop.h"
#include "app/modes.h"
#include "app/start_files.h"
#include "display/framebuffer.h"
#include "library/collections.h"
#include "library/records.h"
#include "library/view.h"
#include "platform/app_entry.h"
#include "platform/device.h"
#include "platform/paths.h"
#include "reader/layout.h"
#include "reader/open.h"
#include "resources/embedded.h"
#include "state/settings.h"
#include "store/download.h"
#include "store/zip_audio.h"
#include "ui/app_state.h"
#include "ui/appearance.h"
#include "ui/font_choice.h"
#include "ui/ui_state.h"
#include "ui/wordmark.h"

namespace {

constexpr const char* kStateFolder = "/mnt/us/fv/state";
constexpr const char* kScreenSaverCommand =
    "lipc-set-prop -i com.lab126.powerd preventScreenSaver 1 >/dev/null 2>&1";
constexpr int kScreenSaverSeconds = 6;
constexpr int kSplashAboveMiddle = 40;

struct ModeEntry {
  const char* name;
  int (*run)(int argc, char** argv);
};

const ModeEntry kModes[] = {
    {"--render", app_mode_render},         {"--hyph", app_mode_hyph},   {"--bench-open", app_mode_bench_open},
    {"--opds-parse", app_mode_opds_parse}, {"--screen", app_mode_screen},
};

const ModeEntry* find_mode(const char* arg) {
  if (!arg) return nullptr;
  for (const ModeEntry& mode : kModes)
    if (arg_equals(arg, mode.name, std::strlen(mode.name))) return &mode;
  return nullptr;
}

int start_up_and_loop(int argc, char** argv) {
  timing_mark("start");
  if (!display_init(false)) return 1;  // the message is out already
  settings_load(&settings());
  app_layout_params_from_settings();
  fs_mkdir(kStateFolder, 0755);
  ui_state_load();
  font_choice_read();
  run_command_timeout(kScreenSaverCommand, kScreenSaverSeconds);
  layout().params.left_align = ui_state().align ? 1 : 0;
  library_read();
  collections_read();
  ui_state_write();
  watch_stop();
  bundled_seed();
  frontlight_set(settings().light);
  app_splash_draw();
  appearance_apply(true);
  timing_mark("start:splash");
  app_state().screen_presented = true;
  download_remove_stale_parts();  // a download the last run's end cut off
  // An unpacking cut off too: its staging folder goes whether or not its
  // archive is still there (downloads unpack in the data folder's documents).
  zip_remove_stale_staging(library_documents_folder());
  zip_remove_stale_staging("/mnt/us/documents");
  library_rescan();
  // Audiobook archives copied in while the program was closed (the ones
  // that failed before wait until they change).
  download_start_import(library_documents_folder());
  if (argc >= 3 && arg_equals(argv[1], "--open", 6) && argv[2][0]) app_desktop_open(argv[2]);
  app_loop_run();
}

}  // namespace

bool arg_equals(const char* arg, const char* bytes, size_t length) {
  if (!arg || !bytes) return false;
  return std::strlen(arg) == length && std::memcmp(arg, bytes, length) == 0;
}

void app_layout_params_from_settings() {
  const Settings& s = settings();
  LayoutParams& params = layout().params;
  params.font_size = static_cast<uint32_t>(s.font);
  params.margin = static_cast<uint32_t>(s.margin);
  params.line_spacing = s.line;
}

void app_splash_draw() {
  fb_clear();
  app_wordmark_draw((screen_width() - kWordmarkSplashWidth) / 2, screen_height() / 2 - kSplashAboveMiddle);
}

// Book paths on the command line are the host's own: keep the path mapping
// from reading a book under the host's /tmp as one in the data folder.
static void escape_book_argument(int argc, char** argv, int index) {
  static char buffers[2][kMappedPathMax];
  static int used = 0;
  if (index >= argc || !argv[index] || used >= 2) return;
  const char* escaped = fs_host_path(argv[index], buffers[used], sizeof buffers[used]);
  if (escaped && escaped != argv[index]) argv[index] = buffers[used++];
}

int app_main(int argc, char** argv) {
  // Before any mode: the "--screen" mode's screens wait as the program's do,
  // and draw, scan and save through the same hooks.
  app_hooks_register();
  if (argc >= 2 && argv[1]) {
    if (arg_equals(argv[1], "--render", 8) || arg_equals(argv[1], "--bench-open", 12) ||
        arg_equals(argv[1], "--open", 6) || arg_equals(argv[1], "--opds-parse", 12))
      escape_book_argument(argc, argv, 2);
    else if (arg_equals(argv[1], "--screen", 8))
      escape_book_argument(argc, argv, 4);
    if (const ModeEntry* mode = find_mode(argv[1])) return mode->run(argc, argv);
  }
  return start_up_and_loop(argc, argv);
}

bool app_is_command_mode(const char* arg) { return find_mode(arg) != nullptr; }

int app_run_main(int argc, char** argv) { return app_main(argc, argv); }

void app_register_entry() {
  AppEntry app;
  app.command_line_check = app_command_line_check;
  app.is_command_mode = app_is_command_mode;
  app.run_main = app_run_main;
  platform_set_app_entry(app);
}
