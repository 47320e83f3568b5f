#include <cstdio>

#include "app/modes.h"
#include "store/opds.h"

int app_mode_opds_parse(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "folivex: usage: --opds-parse feed\n");
    return 2;
  }
  std::printf("opds entries %llu\n", static_cast<unsigned long long>(opds_parse(argv[2])));
  return 0;
}
