// What the shared waits (ui/wait.h) and the program's end (app_exit) do
// above the screens: saving the library, listing and unpacking what arrived,
// the desktop's open requests, downloads that ended unseen, stopping the
// audio engine.
#pragma once

// Register the hooks: at the start of every run, before any screen waits,
// and by the tests that drive screens without the program's start.
void app_register_waits();
