// "Send books over Wi-Fi" (device only): the device's transfer script serves
// a page on the local network; the screen shows its address and PIN as a QR
// code and in words until the user taps the back arrow, then stops it and
// rescans the documents folder for what arrived.
#pragma once
#include <cstddef>

constexpr size_t kTransferLinkSize = 200;

// The link the QR code holds: address + "/?pin=" + PIN into out
// (kTransferLinkSize bytes); empty when it does not fit.
char* transfer_link(char* out, const char* address, const char* pin);
// Draw the screen for an address and PIN (no present).
void transfer_screen_draw(const char* address, const char* pin);
void settings_transfer_screen();
