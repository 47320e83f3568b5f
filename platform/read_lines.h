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
// without trailing CR, LF and spaces; empty lines are skipped. With
// tail_bytes > 0 only the file's last tail_bytes are read and the first,
// partial line is dropped. Returns the count (0 for a missing file).
int read_lines(const char* path, char (*rows)[kReadLineSize], int max_rows, int64_t tail_bytes);

// One line of the stream into line (at most cap bytes kept, the rest of an
// overlong line is skipped); false at the end of the stream.
bool read_lines_next(FILE* f, std::string& line, size_t cap);
// s without trailing CR, LF and spaces.
std::string_view read_lines_trim_end(std::string_view s);
