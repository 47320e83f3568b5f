// Reading small text files line by line: the listings the helper scripts
// write (chapters, fonts, devices, dictionaries) and the lines of the state
// files. Every line is capped, so a huge or hostile file costs no more than
// its cap.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

constexpr int kReadLineSize = 160;
// Up to max_rows lines of at most 159 bytes (cut at a character boundary),
// without trailing CR, LF and spaces; empty and damaged lines are skipped. With
// tail_bytes > 0 only the file's last tail_bytes are read and the first,
// partial line is dropped. Returns the count (0 for a missing file).
int read_lines(const char* path, char (*rows)[kReadLineSize], int max_rows, int64_t tail_bytes);

// One line of the stream into line (at most cap bytes kept, the rest of an
// overlong line is skipped); false at the end of the stream. A text line
// never holds a NUL byte: one that does (anywhere, kept or not) was damaged,
// by a crash or a failing card, and comes back empty with *damaged set
// (damaged may be null), so that it alone is lost, never the lines after it.
bool read_lines_next(FILE* f, std::string& line, size_t cap, bool* damaged = nullptr);
// s without trailing CR, LF and spaces.
std::string_view read_lines_trim_end(std::string_view s);
