// The confirm dialog: a framed message in the middle of the screen with
// "Cancel" at the left and one action button at the right. Modal.
#pragma once
#include <cstddef>
#include <string_view>

constexpr size_t kConfirmLabelMax = 63;

enum ConfirmHit {
  kConfirmIgnore = 0,  // inside the box but on no button
  kConfirmCancel = 1,  // "Cancel", or outside the box
  kConfirmAction = 2,
};

// True only for the action button; "Cancel", a tap outside the box and Back
// give false. Nothing but the user answers: events that are not theirs
// (documents changed, a notice, the theme) are handled and the question
// stays; keys and edge presses are ignored; Quit saves and ends as always.
bool ui_confirm(const char* message, size_t message_length, const char* label, size_t label_length);
// The same for whole texts.
bool ui_confirm(std::string_view message, std::string_view label);
void ui_confirm_draw(const char* message, size_t message_length, const char* label, size_t label_length);
// What a tap at (x, y) means on a screen of this size.
ConfirmHit ui_confirm_hit(int x, int y, int width, int height);
