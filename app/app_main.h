// The application's entry: command-line modes, start-up order and the main
// loop (app/main_loop.h).
#pragma once
#include <cstddef>

// app_main's result (the interactive mode ends through app_exit instead).
int app_run_main(int argc, char** argv);
// Pick the mode by argv[1]; otherwise start up and run the main loop. argv
// may be the single argument "velloran-ink"; "--open" book opens that book
// after start-up.
int app_main(int argc, char** argv);
// True when arg names a command-line mode ("--render", "--screen", ...): it
// prints or draws into a file and ends, with no window.
bool app_is_command_mode(const char* arg);
// Byte-exact comparison of a NUL-terminated argument with length bytes.
bool arg_equals(const char* arg, const char* bytes, size_t length);
// Copy the text size, margin and line spacing of Settings into the layout's
// parameters (settings_load has run).
void app_layout_params_from_settings();
// The large grey wordmark (756 x 79) of the splash, the About screen and the
// shut-down screen, its top left at (x, y) (not presented).
constexpr int kWordmarkSplashWidth = 756;
constexpr int kWordmarkSplashHeight = 79;
void app_wordmark_draw(int x, int y);
// The start-up splash: the wordmark centred a little above the middle of a
// cleared screen (not presented).
void app_splash_draw();
