// Writes the direct tables of the carried faces (glyphs and advances of the
// common characters, kerning of every ASCII pair) as constant tables, so a
// book's first layout reads them in place instead of asking each face.
//   font_tables_gen OUT.cpp FACE.ttf... (one per built-in slot, in slot order)
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "display/font_builtin_tables.h"

int main(int argc, char** argv) {
  if (argc != 2 + kFontSlotCount) {
    std::fprintf(stderr, "usage: font_tables_gen OUT.cpp FACE.ttf x%d\n", kFontSlotCount);
    return 2;
  }
  std::string text =
      "// Made by tools/font_tables_gen from the carried font files.\n"
      "#include \"display/font_builtin_tables.h\"\n\n"
      "const FontFastTables kFontBuiltinTables[kFontSlotCount] = {\n";
  auto tables = std::make_unique<FontFastTables>();
  for (int slot = 0; slot < kFontSlotCount; slot++) {
    const char* path = argv[2 + slot];
    std::ifstream in(path, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    FontFace face;
    if (!in || !font_face_parse(&face, reinterpret_cast<const uint8_t*>(data.data()), data.size())) {
      std::fprintf(stderr, "font_tables_gen: cannot read the face %s\n", path);
      return 1;
    }
    font_fast_tables_fill(face, tables.get());
    text += "{{";
    for (int i = 0; i < kFastGlyphCount; i++) {
      char entry[48];
      std::snprintf(entry, sizeof entry, "%s{%d,%d},", i % 12 == 0 ? "\n" : "", tables->glyphs[i].glyph,
                    tables->glyphs[i].advance);
      text += entry;
    }
    text += "},{";
    for (int c1 = 0; c1 < kFastKernChars; c1++) {
      text += "\n{";
      for (int c2 = 0; c2 < kFastKernChars; c2++) {
        int k = tables->kern[c1][c2];
        char entry[24];
        if (k == kFastKernUnknown)
          std::snprintf(entry, sizeof entry, "kFastKernUnknown,");
        else
          std::snprintf(entry, sizeof entry, "%d,", k);
        text += entry;
      }
      text += "},";
    }
    text += "}},\n";
  }
  text += "};\n";
  // Written aside and renamed, so a failed run never leaves half a table.
  std::string temp = std::string(argv[1]) + ".part";
  FILE* out = std::fopen(temp.c_str(), "wb");
  bool ok = out && std::fwrite(text.data(), 1, text.size(), out) == text.size();
  if (out) ok = std::fclose(out) == 0 && ok;
  if (!ok || std::rename(temp.c_str(), argv[1]) != 0) {
    std::fprintf(stderr, "font_tables_gen: cannot write %s\n", argv[1]);
    std::remove(temp.c_str());
    return 1;
  }
  return 0;
}
