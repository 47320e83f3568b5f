// Placeholder until the entry and main loop land.
#include "app/app_main.h"

#include <cstdio>
#include <cstring>

#include "app/modes.h"

int app_run_main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--hyph") == 0) return app_mode_hyph(argc, argv);
  std::fprintf(stderr, "folivex: not built yet\n");
  return 1;
}
