// Where a key of the on-screen keyboard can be tapped, found by its label,
// and text typed on the physical keyboard, for scripted sessions that type.
#pragma once

// A point inside the key labelled label ("a", "Shift", "Done", ...) on a
// screen of width x height; false when no key has that label.
bool keyboard_key_point(const char* label, int width, int height, int* x, int* y);

// Scripts text typed on the physical keyboard on the test platform, one
// event per UTF-8 character, 100 ms apart after time t; the last one's time.
double keyboard_script_typing(double t, const char* text);
