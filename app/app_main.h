// The application's entry: command-line modes, start-up order and the main
// loop (app/main_loop.h).
#pragma once
#include <cstddef>

// Pick the mode by argv[1]; otherwise start up and run the main loop. argv
// may be the single argument "velloran-ink"; "--open" book opens that book
// after start-up.
int app_main(int argc, char** argv);
// The three functions the host calls (platform/app_entry.h): the command
// line's check, then app_is_command_mode and app_run_main.
void app_register_entry();
// True when arg names a command-line mode: it prints or draws into a file
// and ends, with no window.
bool app_is_command_mode(const char* arg);
// app_main as the host runs it.
int app_run_main(int argc, char** argv);
// Byte-exact comparison of a NUL-terminated argument with length bytes.
bool arg_equals(const char* arg, const char* bytes, size_t length);
// Copy the text size, margin and line spacing of Settings into the layout's
// parameters (settings_load has run).
void app_layout_params_from_settings();
// The start-up splash: the wordmark centred a little above the middle of a
// cleared screen (not presented).
void app_splash_draw();
