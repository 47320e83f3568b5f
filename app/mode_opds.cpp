#include <cstdio>

#include "app/modes.h"

// Placeholder until OPDS feed parsing lands.
int app_mode_opds_parse(int, char**) {
  std::fprintf(stderr, "folivex: --opds-parse is not built yet\n");
  return 1;
}
