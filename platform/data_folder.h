// Where the program keeps its data on this machine: the folder that "/mnt/us"
// maps onto. Chosen once at start by the host; every later user reads the
// path roots of platform/paths.h instead.
#pragma once
#include <cstddef>

constexpr int kDataFolderMax = 900;

// The data folder's host path, without a trailing "/", into buffer:
// VINK_DATA when set and not empty; else APPDATA + "/Velloran Vuv"; else
// XDG_DATA_HOME (default HOME + "/.local/share", then ".") + "/Velloran Vuv".
// False (buffer empty) when the path is longer than kDataFolderMax bytes or
// does not fit capacity.
bool platform_data_folder(char* buffer, size_t capacity);
