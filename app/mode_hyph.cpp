#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/modes.h"
#include "reader/hyphen.h"

int app_mode_hyph(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "folivex: usage: --hyph language words...\n");
    return 2;
  }
  hyph_load_patterns(argv[2]);
  for (int i = 3; i < argc; i++) {
    const char* word = argv[i];
    uint32_t points[kHyphLayoutPoints];
    int count = hyph_break_points(word, points, kHyphLayoutPoints);
    std::string out;
    size_t from = 0;
    for (int p = 0; p < count; p++) {
      out.append(word + from, points[p] - from);
      out += '-';
      from = points[p];
    }
    out += word + from;
    std::fprintf(stderr, "%s\n", out.c_str());
  }
  return 0;
}
