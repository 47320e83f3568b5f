#include "platform/read_lines.h"

#include <algorithm>
#include <cstring>

#include "platform/file_handle.h"
#include "platform/paths.h"
#include "platform/text.h"

bool read_lines_next(FILE* f, std::string& line, size_t cap, bool* damaged) {
  line.clear();
  if (damaged) *damaged = false;
  bool any = false;
  bool nul = false;
  char piece[512];
  for (;;) {
    // fgets copies a NUL byte like any other but tells no length: the piece
    // is filled with line feeds first, so its last NUL is the one that ends
    // what fgets read.
    std::memset(piece, '\n', sizeof piece);
    if (!std::fgets(piece, sizeof piece, f)) break;
    any = true;
    size_t n = static_cast<size_t>(static_cast<const char*>(memrchr(piece, 0, sizeof piece)) - piece);
    bool ends = n > 0 && piece[n - 1] == '\n';
    if (ends) n--;
    if (std::memchr(piece, 0, n)) nul = true;
    if (line.size() < cap) line.append(piece, std::min(n, cap - line.size()));
    if (ends) break;
  }
  if (!any) return false;
  if (nul) {
    line.clear();
    if (damaged) *damaged = true;
  }
  return true;
}

std::string_view read_lines_trim_end(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ')) s.remove_suffix(1);
  return s;
}

int read_lines(const char* path, char (*rows)[kReadLineSize], int max_rows, int64_t tail_bytes) {
  FileHandle f(fs_fopen(path, "rb"));
  if (!f || max_rows <= 0) return 0;
  std::string line;
  if (tail_bytes > 0 && std::fseek(f.get(), 0, SEEK_END) == 0) {
    long size = std::ftell(f.get());
    if (size > tail_bytes) {
      std::fseek(f.get(), static_cast<long>(size - tail_bytes), SEEK_SET);
      read_lines_next(f.get(), line, 0);  // the first line is cut: drop it
    } else {
      std::fseek(f.get(), 0, SEEK_SET);
    }
  }
  int count = 0;
  while (count < max_rows && read_lines_next(f.get(), line, 4096)) {
    std::string_view l = read_lines_trim_end(line);
    size_t n = text_utf8_cut(l.data(), l.size(), kReadLineSize - 1);
    l = read_lines_trim_end(l.substr(0, n));
    if (l.empty()) continue;
    std::memcpy(rows[count], l.data(), l.size());
    rows[count][l.size()] = 0;
    count++;
  }
  return count;
}
