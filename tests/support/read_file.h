// The whole of a file as bytes, for tests that check what was written.
#pragma once
#include <string>

// The file's bytes; empty when it is missing or unreadable.
std::string read_file(const std::string& path);
