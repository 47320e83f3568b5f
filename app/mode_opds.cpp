#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/modes.h"
#include "platform/paths.h"
#include "store/opds.h"

int app_mode_opds_parse(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "folivex: usage: --opds-parse feed\n");
    return 2;
  }
  // A feed that cannot be read is a failure, not a feed of no entries.
  if (fs_access(argv[2], R_OK) != 0) {
    std::fprintf(stderr, "folivex: cannot read the feed \"%s\": %s\n", argv[2], std::strerror(errno));
    return 1;
  }
  std::printf("opds entries %llu\n", static_cast<unsigned long long>(opds_parse(argv[2])));
  return 0;
}
