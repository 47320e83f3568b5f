// The About screen (the wordmark, the version and a few words about the
// program) and the USB drive screen the device shows while its documents
// volume is open on a computer.
#pragma once
#include <cstddef>
#include <cstdint>

#include "display/input.h"

constexpr int kAboutVersionMinHeight = 536;  // shorter screens leave the version line out
constexpr size_t kAboutVersionSize = 80;

// "Version " + the build's version + "  ·  Linux" into out (kAboutVersionSize
// bytes; empty when it does not fit).
char* about_version_line(char* out);
// Draw the About screen without presenting.
void about_draw();
// Draw and present it, wait for one input and return its code.
EventCode about_screen();
// Draw and present the USB drive screen; returns the top y of its button.
int32_t usb_drive_screen();
