#include <cstdio>

#include "app/modes.h"

// Placeholder until the layout engine lands.
int app_mode_bench_open(int, char**) {
  std::fprintf(stderr, "folivex: --bench-open is not built yet\n");
  return 1;
}
