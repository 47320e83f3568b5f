// Where a key of the on-screen keyboard can be tapped, found by its label,
// for scripted sessions that type.
#pragma once

// A point inside the key labelled label ("a", "Shift", "Done", ...) on a
// screen of width x height; false when no key has that label.
bool keyboard_key_point(const char* label, int width, int height, int* x, int* y);
