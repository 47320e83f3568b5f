#include <cstdio>

#include "app/modes.h"

// Placeholder until page drawing lands.
int app_mode_render(int, char**) {
  std::fprintf(stderr, "folivex: --render is not built yet\n");
  return 1;
}
