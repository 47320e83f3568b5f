// Placeholder until the entry and main loop land.
#include "app/app_main.h"

#include <cstdio>

int app_run_main(int argc, char** argv) {
  std::fprintf(stderr, "folivex: not built yet\n");
  return 1;
}
