// Device status, shell hooks and the timing log. On the desktop most answers
// are fixed: no battery information, no front light, no Wi-Fi, and shell
// commands run nothing and fail with -1.
#pragma once
#include <cstdint>
#include <cstdio>

int battery_percent();         // -1: no information
bool power_is_charging();
int frontlight_max();          // 24
int frontlight_set(int level); // 1, changes nothing here
int frontlight_apply();
void wifi_set_enabled(bool on);
int wifi_state();              // 0 off
// A device script's exit status, or -1 when nothing ran (always here).
int run_command(const char* command);
int run_command_timeout(const char* command, int seconds);
// The host's shell hook behind run_command. It lives in a source file of its
// own (platform/linux/run_shell.cpp) so the test program links a recording
// stand-in instead (tests/support/fake_shell.h).
int platform_run_shell(const char* command, int seconds);
void request_add_books();
bool system_prefers_dark();

// Monotonic milliseconds. Provided by the event queue module so the test
// platform's fake clock drives every timed decision.
double clock_ms();

void timing_mark(const char* label);
// The timing log "/tmp/fv-timing.log" when FV_TIMING is set (looked at once
// per run), else null. The stream stays open and belongs to this module; it
// starts empty again once it has grown past 400000 bytes.
FILE* timing_log_open();
// Test hook: close the log and look at FV_TIMING again on the next use.
void timing_log_recheck();

void display_noop();
void volume_away_begin();
void volume_away_end();
void device_stub_void();
int device_stub_zero();
int display_stub_zero();
int input_stub_zero();
void shim_stub_void();
void platform_frontlight_apply();

// Test hook: the battery level and charging state the next readings report
// (the desktop's own answer is -1, not charging).
void device_test_set_battery(int percent, bool charging);
// Test hook: the Wi-Fi state the next readings report (the desktop's own
// answer is 0, off).
void device_test_set_wifi(int state);
