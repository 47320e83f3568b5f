// What the headless modes that draw a book share: a framebuffer without a
// window, set up with the user's saved settings, and the book opened on it.
#pragma once

// The framebuffer and the user's settings, interface state and font choice;
// false (with the message on standard error) when there is no framebuffer.
bool headless_begin();

// Opens the book for drawing; on failure (the book core has printed its
// reason) shuts the framebuffer down and returns false.
bool headless_open_book(const char* path);
