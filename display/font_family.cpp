// The user's font family in slots 0..2. Files are found by suffix on a path
// prefix (as the reader's font list gives it), read whole through the path
// mapping and kept for as long as they are in use; a slot whose file is
// missing or damaged falls back to the user's regular face, else the
// built-in face.
#include <cstdio>
#include <cstring>
#include <vector>

#include "display/font_cache.h"
#include "display/text.h"
#include "platform/paths.h"

namespace {

constexpr long kUserFontMaxBytes = 64L * 1024 * 1024 - 1;
constexpr int kUserSlots = 3;

struct FamilyState {
  std::vector<uint8_t> data[kUserSlots];  // bytes of the user family's faces
};

FamilyState& state() {
  static FamilyState s;
  return s;
}

// The whole file through the path mapping, or false (size 1 byte to 64 MiB - 1).
bool read_font_file(const char* path, std::vector<uint8_t>* out) {
  FILE* f = fs_fopen(path, "rb");
  if (!f) return false;
  bool ok = false;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    long size = std::ftell(f);
    if (size >= 1 && size <= kUserFontMaxBytes && std::fseek(f, 0, SEEK_SET) == 0) {
      out->resize((size_t)size);
      ok = std::fread(out->data(), 1, (size_t)size, f) == (size_t)size;
    }
  }
  std::fclose(f);
  if (!ok) out->clear();
  return ok;
}

}  // namespace

void text_fonts_load(const char* prefix) {
  static const char* const kSuffixes[3][2] = {
      {"-Regular.ttf", "-Roman.ttf"},
      {"-Italic.ttf", "-It.ttf"},
      {"-Bold.ttf", "-Semibold.ttf"},
  };
  FamilyState& s = state();
  font_faces_init();
  font_caches_clear();
  for (int slot = 0; slot < kUserSlots; slot++) font_face_use_builtin(slot);
  for (std::vector<uint8_t>& data : s.data) std::vector<uint8_t>().swap(data);
  if (!prefix || !*prefix) return;

  size_t prefix_len = strnlen(prefix, kTextFontPrefixMax + 1);
  if (prefix_len > kTextFontPrefixMax) return;
  bool have_regular = false;
  FontFace regular;
  for (int slot = 0; slot < kUserSlots; slot++) {
    bool read = false;
    for (const char* suffix : kSuffixes[slot]) {
      char path[kTextFontPrefixMax + 16];
      std::snprintf(path, sizeof path, "%s%s", prefix, suffix);
      if ((read = read_font_file(path, &s.data[slot]))) break;
    }
    FontFace face;
    if (read && font_face_parse(&face, s.data[slot].data(), s.data[slot].size())) {
      font_face_set(slot, face);
      if (slot == 0) {
        regular = face;
        have_regular = true;
      }
      continue;
    }
    std::vector<uint8_t>().swap(s.data[slot]);
    if (slot > 0 && have_regular) font_face_set(slot, regular);
  }
}
