/*
 * Reads the user's font family prefix from a fixed state file and loads it. font_choice_get reads
 * at most 400 bytes, trims the end of that text and copies at most 399 bytes with a terminating
 * zero. font_choice_read calls font_choice_get and loads fonts only when the prefix is not empty.
 */
#include "ui/font_choice.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "display/text.h"
#include "platform/file_handle.h"
#include "platform/paths.h"
#include "platform/read_lines.h"
#include "platform/text.h"

namespace {
constexpr const char* kFontPath = "/mnt/us/fv/state/font.txt";
constexpr size_t kFontFileMax = 400;
constexpr size_t kFontPrefixMax = 399;
}  // namespace

// The prefix is emptied first, so every false return leaves an empty string whenever capacity is
// above zero.
bool font_choice_get(char* prefix, size_t capacity) {
  if (capacity) prefix[0] = 0;
  FileHandle f(fs_fopen(kFontPath, "rb"));
  if (!f) return false;
  char buf[kFontFileMax];
  size_t n = std::fread(buf, 1, sizeof buf, f.get());
  std::string_view v = read_lines_trim_end(std::string_view(buf, n));
  if (v.empty()) return false;
  // Capping at kFontPrefixMax + 1 keeps the copy to 399 bytes plus the zero, even when the
  // caller's buffer is larger.
  text_copy_z(prefix, std::min(capacity, kFontPrefixMax + 1), v);
  return prefix[0] != 0;
}

void font_choice_read() {
  char prefix[kFontPrefixMax + 1];
  if (font_choice_get(prefix, sizeof prefix)) text_fonts_load(prefix);
}
